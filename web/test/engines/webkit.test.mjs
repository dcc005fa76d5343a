// SPDX-License-Identifier: GPL-3.0-or-later
// The page in Debian's WebKitGTK, through WebKitWebDriver: see cases.mjs.
import { open } from "./webkit.mjs";
import { pageTests } from "./cases.mjs";

pageTests(open);
