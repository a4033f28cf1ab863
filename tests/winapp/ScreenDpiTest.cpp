#include "tests/winapp/RunningDialog.h"

#include "files/Win32Edge.h"
#include "tests/support/FakeScannerLibrary.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

bool IsClass(HWND window, const wchar_t* name) {
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    return _wcsicmp(className, name) == 0;
}

// The dpi of the screen this run is meant for: the registrations on scaled screens name it in
// VELLORY_TEST_DPI (tests/winapp/CMakeLists.txt); the session's own prefix has 96.
UINT ScreenDpi() {
    wchar_t value[16] = {};
    if (::GetEnvironmentVariableW(L"VELLORY_TEST_DPI", value, 16) == 0) {
        return 96;
    }
    return static_cast<UINT>(std::wcstoul(value, nullptr, 10));
}

// A control's text measured on one line in the font the dialog manager gave the control, beside
// the room the control draws it in.
struct Text {
    std::wstring className;
    std::wstring text;
    std::wstring face;
    SIZE needed{};
    SIZE room{};
};

// The room as the system's controls lay their text out: a check box draws its box (12 pixels at
// 96 dpi, and one) and half a digit's gap before the text; a button its raised edge around it; a
// group box its frame's corner before the caption and after it.
SIZE Room(HWND control, HDC dc, UINT dpi) {
    RECT client;
    ::GetClientRect(control, &client);
    SIZE room{client.right, client.bottom};
    if (!IsClass(control, L"Button")) {
        return room;
    }
    int digit = 0;
    ::GetCharWidth32W(dc, L'0', L'0', &digit);
    switch (::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        room.cx -= static_cast<LONG>(12 * dpi / 96 + 1) + digit / 2;
        break;
    case BS_GROUPBOX:
        room.cx -= 2 * digit;
        break;
    default:
        room.cx -= 2 * ::GetSystemMetrics(SM_CXEDGE);
        break;
    }
    return room;
}

struct TextWalk {
    UINT dpi;
    std::vector<Text> texts;
};

// A named CALLBACK: 32-bit Windows calls back with __stdcall, which a lambda cannot be.
BOOL CALLBACK MeasureText(HWND control, LPARAM data) {
    auto* walk = reinterpret_cast<TextWalk*>(data);
    const std::wstring text = WindowText(control);
    const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    const bool showsText = (IsClass(control, L"Static") && (style & SS_TYPEMASK) != SS_ICON) ||
                           IsClass(control, L"Button");
    if (text.empty() || !showsText || !::IsWindowVisible(control)) {
        return TRUE;
    }
    const HDC dc = ::GetDC(control);
    const HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t className[64] = {};
    ::GetClassNameW(control, className, 64);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    Text measured{className, text, face};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &measured.needed);
    measured.room = Room(control, dc, walk->dpi);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    walk->texts.push_back(measured);
    return TRUE;
}

// Every control of the dialog that shows text, the browse button inside the folder field too;
// an icon's static has none.
std::vector<Text> TextsOf(HWND dialog, UINT dpi) {
    TextWalk walk{dpi, {}};
    ::EnumChildWindows(dialog, &MeasureText, reinterpret_cast<LPARAM>(&walk));
    return walk.texts;
}

enum class Template { Main, About };

class ScreenDpiTest : public ::testing::TestWithParam<Template> {
protected:
    FakeScannerLibrary library_;
};

// The dialogs keep their templates' 8-point MS Sans Serif: above 108 dpi the system draws it from
// its 120-dpi bitmap set (sseriff.fon), whose letters fit the room the dialog units give them as
// the 96-dpi set's do at 96. A wider stand-in font cuts labels; a dialog laid out at 96 dpi and
// stretched blurs them.
TEST_P(ScreenDpiTest, EveryTextIsWholeInTheTemplatesFontAtTheScreensDpi) {
    RunningDialog main(library_);
    ASSERT_NE(main.Window(), nullptr);
    HWND dialog = main.Window();
    if (GetParam() == Template::About) {
        ::PostMessageW(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        dialog = WaitForWindow(main.Thread(), L"About vellory");
        ASSERT_NE(dialog, nullptr);
    }
    const UINT dpi = ScreenDpi();
    const HDC screen = ::GetDC(nullptr);
    ASSERT_EQ(::GetDeviceCaps(screen, LOGPIXELSY), static_cast<int>(dpi))
        << "the prefix is not on the screen this run is for";
    ::ReleaseDC(nullptr, screen);
    // Windows lays a window out at 96 dpi and stretches its picture unless the program says it
    // draws at the screen's dpi itself. The dialog's thread has the process's awareness, as this
    // one does, and the dialog is recorded with it: the dialog manager runs inside the dialog at
    // the dialog's awareness (RunningDialog.cpp tells of a Wine fault that records another).
    const DPI_AWARENESS process =
        ::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext());
    EXPECT_NE(process, DPI_AWARENESS_UNAWARE);
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetWindowDpiAwarenessContext(dialog)),
              process);

    const std::vector<Text> texts = TextsOf(dialog, dpi);
    EXPECT_GE(texts.size(), GetParam() == Template::Main ? 12u : 3u);
    for (const Text& text : texts) {
        SCOPED_TRACE(Narrow(text.className + L" \"" + text.text + L"\" in " + text.face));
        EXPECT_EQ(text.face, L"MS Sans Serif");
        EXPECT_LE(text.needed.cx, text.room.cx);
        EXPECT_LE(text.needed.cy, text.room.cy);
    }
    if (GetParam() == Template::About) {
        EXPECT_TRUE(Answer(dialog, IDOK));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ScreenDpiTest, ::testing::Values(Template::Main, Template::About),
                         [](const ::testing::TestParamInfo<Template>& info) {
                             return info.param == Template::Main ? "Main" : "About";
                         });

} // namespace
} // namespace vellory::test
