// The template half of the sample-data validator: the generated template file passes, and the
// faults it exists to catch are reported.
#include "template_validate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps line ends as they are stored, which matters because the damage cases below
// edit those very bytes. A file that can't be opened gives an empty string, so the caller checks
// for that before cutting into the text. The path is relative and depends on the working
// directory.
std::string ReadGenerated() {
    std::ifstream in("../fs/track/gameplay_templates.csv", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TrackTemplateValidate, GeneratedFilePasses) {
    std::vector<std::string> faults;
    EXPECT_TRUE(fsgen::ValidateTemplateFile("../fs/track/gameplay_templates.csv", &faults));
    for (const std::string& f : faults) {
        // Each fault becomes its own failure, so one run lists them all, and a fault reported
        // beside a true result fails the test as well.
        ADD_FAILURE() << f;
    }
}

TEST(TrackTemplateValidate, DamagedCopiesOfTheGeneratedFileFail) {
    const std::string good = ReadGenerated();
    ASSERT_FALSE(good.empty());
    // Works on a copy, so each case carries one damage. A missing pattern is reported with EXPECT,
    // because GoogleTest's fatal assertions need a function that returns void.
    auto replaceFirst = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    // The generated file with one cell changed: template `name` (its first line starts with
    // "name,"), lane, slot.
    auto setCell = [&](const std::string& name, int lane, int slot, const std::string& cell) {
        std::string text = good;
        // The leading line end ties the match to the start of a line, so the name can't match
        // inside a cell or at the tail of a longer name.
        size_t at = text.find("\n" + name + ",");
        EXPECT_NE(at, std::string::npos) << name;
        if (at == std::string::npos) {
            return text;
        }
        at += 1;
        for (int l = 0; l < lane; ++l) {
            at = text.find('\n', at) + 1;
        }
        // Five fields stand before slot 0, so lane 1, slot 4 means stepping over one line end and
        // then nine commas.
        for (int field = 0; field < 5 + slot; ++field) {
            at = text.find(',', at) + 1;
        }
        // The cell runs up to the next comma. For an empty cell, end equals at and the replace
        // just inserts.
        size_t end = text.find(',', at);
        text.replace(at, end - at, cell);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* expect;  // part of one fault line
    } cases[] = {
        {"no last line end", good.substr(0, good.size() - 1), "no line end"},
        {"a carriage return", replaceFirst(",\n", ",\r\n"), "\\r"},
        {"a long line", replaceFirst("empty,*,EmptyStandard,,,", "empty,*,EmptyStandard,,," + std::string(600, '_') + ","),
         "longer than 511"},
        {"a line without its comma", replaceFirst("_,\n,\n", "_\n,\n"), "does not end"},
        {"a missing line", replaceFirst(",\n", ""), "groups of four"},
        {"level 12", replaceFirst("easy8,2,", "easy8,12,"), "outside 1 to 11"},
        {"level 0", replaceFirst("easy8,2,", "easy8,0,"), "reader"},
        {"unknown type", replaceFirst(",Tutorial,", ",Tutor,"), "no known type"},
        {"no boss template", replaceFirst("bossstraight1,", "bossstraight2,"), "bossstraight1"},
        {"a demo name missing", replaceFirst("walls2,", "walls3,"), "walls2"},
        {"no GameStart", replaceFirst(",GameStart,", ",Standard,"), "no GameStart"},
        {"a wall across the run", setCell("CornerObstacles2", 1, 4, "w"), "not passable"},
        {"two walls beside a gap lane", setCell("high_difficult_2", 1, 10, "w"), "not passable"},
        {"a jump soon after a roll", setCell("tutorial2", 0, 12, "l"), "a jump and a roll"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> faults;
        EXPECT_FALSE(fsgen::ValidateTemplateText(c.text, &faults)) << c.what;
        bool found = false;
        for (const std::string& f : faults) {
            // One match is enough, since a single damage may raise several faults.
            found = found || f.find(c.expect) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.what << ": no fault mentions \"" << c.expect << "\"";
    }
}

}  // namespace
