#pragma once

#include "tests/twain/ScriptedSource/ScriptedPage.h"

#include <string>
#include <vector>

namespace vellory::test {

// What the scripted TWAIN source does, in order: pages, the user scanning again, the user
// closing the source's window. Written by a test as text into the file that VELLORY_TWAIN_SCRIPT
// names, read by the source when it is opened.
//
// Once enabled, and whenever its transfers run out, the source looks at the next item: a page
// makes it say "transfer ready", a close item makes it ask to be closed (MSG_CLOSEDSREQ, or
// MSG_CLOSEDSOK), and so does the end of the script, as a user who is done. A page's pending
// count, unless given, is the number of pages after it before the next scan or close item. At a
// wait item the source says nothing more, as a user who walked away or a source that never
// tells (Wine's SANE source after a flatbed page).
class SourceScript {
public:
    struct Item {
        enum class Kind { Page, Scan, Close, CloseOk, Wait };
        Kind kind = Kind::Page;
        ScriptedPage page;
    };
    enum class Feeder { Unsupported, Off, On }; // CAP_FEEDERENABLED

    SourceScript& Page(const ScriptedPage& page);
    SourceScript& Scan();
    SourceScript& Close();
    SourceScript& CloseOk();
    SourceScript& Wait();
    // The source runs its window modally inside MSG_ENABLEDS and sets ModalUI.
    SourceScript& ModalWindow();
    SourceScript& WithFeeder(Feeder feeder);

    bool Modal() const { return modal_; }
    Feeder FeederState() const { return feeder_; }

    const std::vector<Item>& Items() const { return items_; }
    std::string Text() const;
    // False for text that is not a script.
    static bool Parse(const std::string& text, SourceScript& script);

private:
    std::vector<Item> items_;
    bool modal_ = false;
    Feeder feeder_ = Feeder::Unsupported;
};

} // namespace vellory::test
