#pragma once
// Script calls for the tests of the game API modules: a call's answer or its raised error, with what
// the call prints kept off the test output, and a character's index as script text.

#include <string>

#include "char/char_base.h"
#include "core/translate.h"
#include "test_map_fixture.h"
#include "test_script_fixture.h"

namespace scripttest {

class QuietCalls : protected ScriptCalls {
  protected:
    static std::string idx(const Chara* c) { return std::to_string(c->data[CHAR_INDEX]); }
    // The call's answer as text; what it printed on the console into *console.
    std::string call(const std::string& expr, std::string* console = nullptr) {
        std::string got;
        const std::string out = maptest::captured([&] { got = eval(expr); });
        if (console) *console = out;
        return got;
    }
    // The error a chunk raises ("" when it raises none).
    std::string raised(const std::string& chunk) {
        std::string err;
        maptest::captured([&] { err = exec(chunk); });
        return err;
    }
    // The error names catalogue message msgId.
    static bool mentions(const std::string& error, int msgId) {
        return !error.empty() && error.find(TRANSLATE_getText(msgId)) != std::string::npos;
    }
};

}  // namespace scripttest
