// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/application.h"
#include "shell/forms.h"

#include <string_view>

inline constexpr std::string_view SKVER = "25 Jun 22";
inline constexpr std::string_view SKINIFILENAME = "IniFileDemoIni.txt";

// The main window: two terms, their sum and product, and the state kept in SKINIFILENAME.
class Tqem274f1 : public TForm
{
public:
    static constexpr std::string_view ClassName = "Tqem274f1";

    TButton *buSaveState = nullptr;
    TButton *buQuit = nullptr;
    TEdit *eFirstTerm = nullptr;
    TEdit *eSecondTerm = nullptr;
    TLabel *laSum = nullptr;
    TLabel *laProduct = nullptr;

    void buQuitClick(TObject *Sender);
    void buSaveStateClick(TObject *Sender);
    void eFirstTermChange(TObject *Sender);
    void eSecondTermChange(TObject *Sender);
    void FormActivate(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &CloseAction);
    void FormCreate(TObject *Sender);

    void DoIt();
    void SaveState();

protected:
    void Publish(TPublished &published) override;
};

extern Tqem274f1 *qem274f1;
