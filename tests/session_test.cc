// SPDX-License-Identifier: GPL-3.0-or-later
// The session's transitions from the table both faces run (session_cases.json): here
// natively, through the same JSON the page sends its engine, and once more through the
// structures themselves, so that the JSON form cannot hide a rule.
#include "workflow/session.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workflow/session_json.h"

namespace sysmender {
namespace {

using nlohmann::json;

json table() {
  std::ifstream in(std::string(SYSMENDER_SOURCE_DIR) + "/tests/session_cases.json");
  return json::parse(in);
}

// Every member `expected` names holds in `actual`; objects are compared member by member
// the same way, anything else exactly.
void expectHolds(const json& actual, const json& expected, const std::string& where) {
  if (!expected.is_object()) {
    EXPECT_EQ(actual, expected) << where;
    return;
  }
  ASSERT_TRUE(actual.is_object()) << where << " is " << actual.dump();
  for (const auto& [name, value] : expected.items()) {
    ASSERT_TRUE(actual.contains(name)) << where << "." << name << " is missing";
    expectHolds(actual.at(name), value, where + "." + name);
  }
}

TEST(Session, EveryCaseOfTheTable) {
  const json cases = table().at("cases");
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    // As the page runs it: the state goes out as JSON and comes back with each event.
    std::string state = sessionToJson(Session::initial());
    // As the window runs it: one value, event after event.
    Session session = Session::initial();
    for (const json& e : c.at("events")) {
      state = sessionToJson(sessionFromJson(state).after(eventFromJson(e.dump())));
      session = session.after(eventFromJson(e.dump()));
    }
    expectHolds(json::parse(state), c.at("expect"), "state");
    EXPECT_EQ(sessionToJson(session), state) << "the JSON round trip changed the state";
  }
}

TEST(Session, TheRecoveryQuestion) {
  const json questions = table().at("questions");
  for (const json& c : questions) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const Question q = recoveryQuestion(c.at("copyName"), c.at("fileName"), c.at("holds"), c.at("keepsCurrent"));
    expectHolds(json{{"title", q.title}, {"text", q.text}, {"details", q.details}, {"accept", q.accept}},
                c.at("expect"), "question");
  }
}

TEST(Session, EventsThatAreNoneAreRefused) {
  for (const char* text : {"", "[]", R"({"type": "nothing"})", R"({"type": "writeStarted", "work": "format"})",
                           R"({"type": "checked"})", R"({"type": "checking", "fileName": 3})"}) {
    EXPECT_THROW(eventFromJson(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace sysmender
