// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "qem274u1/qem274u1.h"

#include "ini_file/ini_file.h"
#include "integer_text/integer_text.h"

#include <cstdint>
#include <string>

// Ties a window to its state file: activation loads two terms and the window's place and size, a
// change to a term recalculates, and the save button or closing writes all six values back.
// Loading and saving both end in DoIt, which takes the terms from the edit fields, not from the
// file. FormCreate, FormActivate and SaveState reach the window through this pointer, so it must
// be set before they run.
Tqem274f1 *qem274f1 = nullptr;

namespace {

// Sum and product wrap modulo 2^32: unsigned arithmetic cannot overflow, and C++20 defines the
// conversion back to signed as modular.
constexpr std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) noexcept
{
    // 2147483647 + 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b) noexcept
{
    // 65536 * 65536 is 2^32, which leaves 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace

void Tqem274f1::Publish(TPublished &published)
{
    published.Field("buSaveState", buSaveState);
    published.Field("buQuit", buQuit);
    published.Field("eFirstTerm", eFirstTerm);
    published.Field("eSecondTerm", eSecondTerm);
    published.Field("laSum", laSum);
    published.Field("laProduct", laProduct);
    published.Method("buQuitClick", this, &Tqem274f1::buQuitClick);
    published.Method("buSaveStateClick", this, &Tqem274f1::buSaveStateClick);
    published.Method("eFirstTermChange", this, &Tqem274f1::eFirstTermChange);
    published.Method("eSecondTermChange", this, &Tqem274f1::eSecondTermChange);
    published.Method("FormActivate", this, &Tqem274f1::FormActivate);
    published.Method("FormClose", this, &Tqem274f1::FormClose);
    published.Method("FormCreate", this, &Tqem274f1::FormCreate);
}

void Tqem274f1::FormCreate(TObject *)
{
    qem274f1->SetCaption("QEM274- ini file demonstrator. Version " + std::string(SKVER));
    Application->SetTitle("QEM274 Ini Demo");
}

void Tqem274f1::buQuitClick(TObject *)
{
    Close();
}

void Tqem274f1::buSaveStateClick(TObject *)
{
    SaveState();
    buSaveState->Announce("State saved"); // a failed save is reported instead
}

void Tqem274f1::eFirstTermChange(TObject *)
{
    DoIt();
}

void Tqem274f1::eSecondTermChange(TObject *)
{
    DoIt();
}

void Tqem274f1::FormClose(TObject *, TCloseAction &)
{
    SaveState();
}

void Tqem274f1::DoIt()
{
    // While a term is invalid, the labels keep the results of the last valid terms.
    laSum->MarkOutdated();
    laProduct->MarkOutdated();
    std::int32_t a = StrToInt(eFirstTerm->Text());
    std::int32_t b = StrToInt(eSecondTerm->Text());
    laSum->SetCaption(IntToStr(wrappingAdd(a, b)));
    // The product converts both texts afresh.
    a = StrToInt(eFirstTerm->Text());
    b = StrToInt(eSecondTerm->Text());
    laProduct->SetCaption(IntToStr(wrappingMultiply(a, b)));
}

void Tqem274f1::FormActivate(TObject *)
{
    {
        TIniFile ini { std::string(SKINIFILENAME) };
        // With no stored terms, 999 and 998 give the sum 1997 and the product 997002.
        eFirstTerm->SetText(ini.ReadString("Terms", "FirstTerm", "999"));
        eSecondTerm->SetText(ini.ReadString("Terms", "SecondTerm", "998"));
        qem274f1->SetLeft(ini.ReadInteger("AppWindow", "left", 30));
        qem274f1->SetTop(ini.ReadInteger("AppWindow", "top", 10));
        qem274f1->SetWidth(ini.ReadInteger("AppWindow", "width", 350));
        qem274f1->SetHeight(ini.ReadInteger("AppWindow", "height", 120));
    }
    DoIt();
}

void Tqem274f1::SaveState()
{
    {
        TIniFile ini { std::string(SKINIFILENAME) };
        // The terms go in as typed, without conversion, so a text that is no integer is already
        // stored when DoIt throws. Each call replaces the file; if one throws, the earlier values
        // stay saved and the later ones are skipped.
        ini.WriteString("Terms", "FirstTerm", eFirstTerm->Text());
        ini.WriteString("Terms", "SecondTerm", eSecondTerm->Text());
        ini.WriteInteger("AppWindow", "left", qem274f1->Left());
        ini.WriteInteger("AppWindow", "top", qem274f1->Top());
        ini.WriteInteger("AppWindow", "width", qem274f1->Width());
        ini.WriteInteger("AppWindow", "height", qem274f1->Height());
    }
    DoIt();
}
