// SPDX-License-Identifier: GPL-3.0-or-later
// The page in Debian's Firefox ESR, over WebDriver BiDi: see cases.mjs.
import { open } from "./firefox.mjs";
import { pageTests } from "./cases.mjs";

pageTests(open);
