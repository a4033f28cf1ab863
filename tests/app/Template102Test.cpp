/*
 * Parses one dialog out of a Win32 resource script and holds two C++ tables, CScanDlg::Template()
 * and Template102::kControls, against it entry by entry. The fixture has ReadDialog turn the
 * script into a size and an ordered list of controls. Since the three sources name control types
 * differently, the KindOf overloads reduce each to the same plain words, and ScriptId does the
 * like for identifiers. Comparison is by position, so a reordered control fails just as a moved or
 * resized one does.
 */
#include "tests/desktop/Template102.h"
#include "app/CScanDlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

// One control statement of a dialog in a resource script, e.g.
// `PUSHBUTTON "Exit", IDCANCEL, 257, 106, 50, 14` or
// `CONTROL "", IDC_FILE_LIST, "ListBox", LBS_NOTIFY | ..., 14, 126, 293, 40`.
struct ScriptControl {
    std::string statement;   // EDITTEXT, PUSHBUTTON, CONTROL, ...
    std::string windowClass; // CONTROL only
    std::string style;       // CONTROL only
    // Quotes already removed; empty for an EDITTEXT, whose statement has no text argument.
    std::string text;
    std::string id;
    // In dialog units, as the script writes them, not pixels.
    int x = 0, y = 0, cx = 0, cy = 0;
};

// Controls keep the script's order, which the tests rely on when they pair them with table entries
// by index.
struct ScriptDialog {
    int width = 0, height = 0;
    std::vector<ScriptControl> controls;
};

std::string Trim(const std::string& text) {
    // Stripping the carriage return lets a script with CRLF line ends read the same as one with
    // LF. For blank text both searches give npos, so the result is chosen before any length is
    // computed from them.
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Comma-separated arguments; quoted strings lose their quotes.
std::vector<std::string> Arguments(const std::string& text) {
    // Starts with one empty argument, so back() is valid from the first character and empty text
    // yields one empty argument, not none.
    std::vector<std::string> arguments(1);
    bool quoted = false;
    for (const char c : text) {
        // A comma inside quotes belongs to the text: `"Scan, then save", IDOK` gives two
        // arguments, not three.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            arguments.emplace_back();
        } else {
            arguments.back() += c;
        }
    }
    for (std::string& argument : arguments) {
        argument = Trim(argument);
    }
    return arguments;
}

// The dialog `name` of the script: its size and its control statements in order. A statement
// begins at the block's indentation; deeper-indented lines continue it.
ScriptDialog ReadDialog(const std::string& path, const std::string& name) {
    std::ifstream script(path);
    EXPECT_TRUE(script.good()) << path;
    ScriptDialog dialog;
    std::string line;
    while (std::getline(script, line) && line.rfind(name + " DIALOG", 0) != 0) {
    }
    // The search starts just past the space after the name, so it finds the space that ends DIALOG
    // or DIALOGEX. From `IDD_MAIN_DIALOG DIALOGEX 0, 0, 320, 200` the arguments are 0, 0, 320 and
    // 200, the last two being width and height.
    const std::vector<std::string> header = Arguments(line.substr(line.find(' ', name.size() + 1)));
    EXPECT_EQ(header.size(), 4u) << line;
    // EXPECT_EQ records a failure but carries on, so the indexing needs its own guard.
    if (header.size() == 4) {
        dialog.width = std::stoi(header[2]);
        dialog.height = std::stoi(header[3]);
    }
    // Skips whatever stands between the header and the control block, such as style, caption and
    // font lines.
    while (std::getline(script, line) && Trim(line) != "BEGIN") {
    }
    std::vector<std::string> statements;
    while (std::getline(script, line) && Trim(line) != "END") {
        // Exactly four spaces and then another character start a statement; any other line is
        // joined to the statement before it.
        if (line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ') {
            statements.push_back(Trim(line));
        } else if (!statements.empty()) {
            statements.back() += " " + Trim(line);
        }
    }
    for (const std::string& statement : statements) {
        const auto space = statement.find(' ');
        ScriptControl control;
        control.statement = statement.substr(0, space);
        std::vector<std::string> arguments = Arguments(statement.substr(space + 1));
        // An empty text in front puts the identifier and the coordinates at the same positions as
        // in the other statements.
        if (control.statement == "EDITTEXT") {
            arguments.insert(arguments.begin(), ""); // no text
        }
        // CONTROL carries class and style between identifier and coordinates. Taking them out
        // leaves the common order: the eight arguments of the IDC_FILE_LIST example become six,
        // with x = 14 at index 2 and cy = 40 at index 5.
        if (control.statement == "CONTROL" && arguments.size() >= 4) {
            control.windowClass = arguments[2];
            control.style = arguments[3];
            arguments.erase(arguments.begin() + 2, arguments.begin() + 4);
        }
        // The unreadable statement is reported and left out, and the reading goes on. Arguments
        // after the sixth, such as trailing styles, are ignored.
        if (arguments.size() < 6) {
            ADD_FAILURE() << "cannot read " << statement;
            continue;
        }
        control.text = arguments[0];
        control.id = arguments[1];
        control.x = std::stoi(arguments[2]);
        control.y = std::stoi(arguments[3]);
        control.cx = std::stoi(arguments[4]);
        control.cy = std::stoi(arguments[5]);
        dialog.controls.push_back(control);
    }
    return dialog;
}

// What a statement makes, in the words of the Qt dialog's table.
std::string KindOf(const ScriptControl& control) {
    if (control.statement == "EDITTEXT") {
        return "edit";
    }
    if (control.statement == "PUSHBUTTON" || control.statement == "DEFPUSHBUTTON") {
        return "button";
    }
    if (control.statement == "LTEXT") {
        return "static";
    }
    if (control.statement == "GROUPBOX") {
        return "group box";
    }
    if (control.statement == "CONTROL" && control.windowClass == "ListBox") {
        return "list box";
    }
    // The Button window class also covers other kinds of button, so the style has to tell a check
    // box.
    if (control.statement == "CONTROL" && control.windowClass == "Button" &&
        control.style.find("BS_AUTOCHECKBOX") != std::string::npos) {
        return "check box";
    }
    // An unknown statement keeps its own wording. That equals none of the words the table
    // overloads return, so the comparison fails and shows what was found.
    return control.statement + " " + control.windowClass;
}

std::string KindOf(CScanDlg::Kind kind) {
    switch (kind) {
    case CScanDlg::Kind::PathBox: // an edit control the program draws its browse button into
    case CScanDlg::Kind::Edit:
        return "edit";
    case CScanDlg::Kind::Button:
        return "button";
    case CScanDlg::Kind::CheckBox:
        return "check box";
    case CScanDlg::Kind::ListBox:
        return "list box";
    case CScanDlg::Kind::Static:
        return "static";
    case CScanDlg::Kind::GroupBox:
        return "group box";
    }
    // Reached only by a value outside the enumeration; no script control yields "?", so it cannot
    // pass as a match.
    return "?";
}

std::string KindOf(Template102::Kind kind) {
    switch (kind) {
    case Template102::Kind::Edit:
        return "edit";
    // The script overload folds DEFPUSHBUTTON into "button" too, so these tests do not check which
    // button is the default.
    case Template102::Kind::Button:
    case Template102::Kind::DefaultButton:
        return "button";
    case Template102::Kind::CheckBox:
        return "check box";
    case Template102::Kind::ListBox:
        return "list box";
    case Template102::Kind::Static:
        return "static";
    case Template102::Kind::GroupBox:
        return "group box";
    }
    return "?";
}

// A control no one addresses carries IDC_STATIC in the script and a name of its own in Qt.
std::string ScriptId(bool addressed, const char* name) {
    return addressed ? std::string(name) : std::string("IDC_STATIC");
}

class Template102Test : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the script is read again each time and a
    // reading failure counts against the test being run.
    const ScriptDialog script_ = ReadDialog(VELLORY_RESOURCE_SCRIPT, "IDD_MAIN_DIALOG");
};

// The Qt dialog builds template 102 from a table of its own; the Win32 program from its
// resource script. Neither may drift from the other.
TEST_F(Template102Test, TheQtDialogsTableIsTheResourceScripts) {
    EXPECT_EQ(CScanDlg::kTemplateWidth, script_.width);
    EXPECT_EQ(CScanDlg::kTemplateHeight, script_.height);
    const std::span<const CScanDlg::TemplateItem> table = CScanDlg::Template();
    // Must be an ASSERT: the loop indexes the script's controls by the table's size, and a
    // mismatch would run past the end or leave controls unchecked.
    ASSERT_EQ(table.size(), script_.controls.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CScanDlg::TemplateItem& item = table[i];
        const ScriptControl& control = script_.controls[i];
        // Adds the control's name to any failure in this pass, since the expectations below would
        // otherwise not say which entry differs.
        SCOPED_TRACE(item.name);
        // An id of 0 marks an item that no one addresses, so the script must have IDC_STATIC
        // there.
        EXPECT_EQ(ScriptId(item.id != 0, item.name), control.id);
        EXPECT_EQ(KindOf(item.kind), KindOf(control));
        EXPECT_EQ(item.text, control.text);
        EXPECT_EQ(item.x, control.x);
        EXPECT_EQ(item.y, control.y);
        EXPECT_EQ(item.cx, control.cx);
        EXPECT_EQ(item.cy, control.cy);
    }
}

// The table the tests of both dialogs hold the running dialogs against.
TEST_F(Template102Test, TheTestsTableIsTheResourceScripts) {
    EXPECT_EQ(Template102::kWidth, script_.width);
    EXPECT_EQ(Template102::kHeight, script_.height);
    ASSERT_EQ(std::size(Template102::kControls), script_.controls.size());
    for (std::size_t i = 0; i < script_.controls.size(); ++i) {
        const Template102::Control& expected = Template102::kControls[i];
        const ScriptControl& control = script_.controls[i];
        SCOPED_TRACE(expected.name);
        // This table marks an unaddressed control with kNoId, where the Qt table uses 0.
        EXPECT_EQ(ScriptId(expected.id != Template102::kNoId, expected.name), control.id);
        EXPECT_EQ(KindOf(expected.kind), KindOf(control));
        EXPECT_EQ(expected.text, control.text);
        EXPECT_EQ(expected.x, control.x);
        EXPECT_EQ(expected.y, control.y);
        EXPECT_EQ(expected.cx, control.cx);
        EXPECT_EQ(expected.cy, control.cy);
    }
}

} // namespace
} // namespace vellory::test
