/*
 * Builds a scan script through chained calls and carries it as plain text from the test that
 * writes it to the source that reads it. The builder calls append items in order, while the modal
 * flag and feeder state belong to the script as a whole. Text() writes those two settings first,
 * then one line per item, with a page's rows on the lines below it. Parse() reads the same words
 * back and rebuilds the items through the same builder calls, so a new item kind or page field has
 * to be added to both.
 */
#include "tests/twain/ScriptedSource/SourceScript.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace vellory::test {

namespace {

// Two lowercase digits per byte, high half first: 0x2f gives digits[2] and digits[15], "2f".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Undoes Hex(), two characters at a time. On failure `bytes` may already hold the pairs read
// before the bad one.
bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) {
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

} // namespace

SourceScript& SourceScript::Page(const ScriptedPage& page) {
    items_.push_back({Item::Kind::Page, page});
    return *this;
}

SourceScript& SourceScript::Scan() {
    // Items other than pages carry a default page, which Text() leaves out.
    items_.push_back({Item::Kind::Scan, {}});
    return *this;
}

SourceScript& SourceScript::Close() {
    items_.push_back({Item::Kind::Close, {}});
    return *this;
}

SourceScript& SourceScript::CloseOk() {
    items_.push_back({Item::Kind::CloseOk, {}});
    return *this;
}

SourceScript& SourceScript::Wait() {
    items_.push_back({Item::Kind::Wait, {}});
    return *this;
}

SourceScript& SourceScript::ModalWindow() {
    modal_ = true;
    return *this;
}

SourceScript& SourceScript::WithFeeder(Feeder feeder) {
    feeder_ = feeder;
    return *this;
}

std::string SourceScript::Text() const {
    std::ostringstream text;
    // Enums travel as their numeric values, so reordering the enumerators changes what an existing
    // script text means.
    text << "modal " << modal_ << "\nfeeder " << static_cast<int>(feeder_) << "\n";
    for (const Item& item : items_) {
        switch (item.kind) {
        case Item::Kind::Wait:
            text << "wait\n";
            continue;
        case Item::Kind::Scan:
            text << "scan\n";
            continue;
        case Item::Kind::Close:
            text << "close\n";
            continue;
        case Item::Kind::CloseOk:
            text << "closeok\n";
            continue;
        case Item::Kind::Page:
            // Leaves only the switch, so a page goes on to the code below; the other kinds have
            // already continued with the next item.
            break;
        }
        const ScriptedPage& page = item.page;
        text << "page width=" << page.width << " depth=" << page.depth
             << " topdown=" << page.topDown << " palette=" << static_cast<int>(page.palette)
             << " xppm=" << page.xPixelsPerMeter << " yppm=" << page.yPixelsPerMeter
             << " xcap=" << page.xCapability << " ycap=" << page.yCapability
             << " transfer=" << static_cast<int>(page.transfer) << " pending=" << page.pending
             << "\n";
        for (const std::vector<std::uint8_t>& row : page.rows) {
            text << "row " << Hex(row) << "\n";
        }
    }
    return text.str();
}

// Starts from an empty script, so nothing of the caller's old one remains; after a false return it
// holds the items read before the bad line.
bool SourceScript::Parse(const std::string& text, SourceScript& script) {
    script = SourceScript();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        int number = 0;
        // If no number follows, the condition is false and the line falls through to the final
        // else, which rejects it.
        if (word == "modal" && words >> number) {
            script.modal_ = number != 0;
        } else if (word == "feeder" && words >> number) {
            script.feeder_ = static_cast<Feeder>(number);
        } else if (word == "wait") {
            script.Wait();
        } else if (word == "scan") {
            script.Scan();
        } else if (word == "close") {
            script.Close();
        } else if (word == "closeok") {
            script.CloseOk();
        } else if (word == "row") {
            std::vector<std::uint8_t> row;
            // A row belongs to the page added last, so one that comes before any page, or after a
            // wait or scan line, is rejected.
            if (script.items_.empty() || script.items_.back().kind != Item::Kind::Page ||
                !(words >> word) || !FromHex(word, row)) {
                return false;
            }
            script.items_.back().page.rows.push_back(row);
        } else if (word == "page") {
            std::map<std::string, double> values;
            while (words >> word) {
                const std::size_t equals = word.find('=');
                if (equals == std::string::npos) {
                    return false;
                }
                // "width=24" is stored as 24 under "width". Keys may come in any order, and
                // unknown ones are ignored.
                values[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
            }
            ScriptedPage page;
            // operator[] yields 0 for a key the line did not give.
            page.width = static_cast<int>(values["width"]);
            page.depth = static_cast<int>(values["depth"]);
            page.topDown = values["topdown"] != 0;
            page.palette = static_cast<ScriptedPage::Palette>(values["palette"]);
            page.xPixelsPerMeter = static_cast<int>(values["xppm"]);
            page.yPixelsPerMeter = static_cast<int>(values["yppm"]);
            page.xCapability = values["xcap"];
            page.yCapability = values["ycap"];
            page.transfer = static_cast<ScriptedPage::Transfer>(values["transfer"]);
            page.pending = static_cast<int>(values["pending"]);
            script.Page(page);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace vellory::test
