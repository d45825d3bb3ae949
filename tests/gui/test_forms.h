// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/application.h"
#include "shell/forms.h"

#include <string_view>

// A small form whose creation and close handlers fail on request.
class TFailingForm : public TForm
{
public:
    static constexpr std::string_view ClassName = "TFailingForm";

    static inline bool failCreate = false;
    static inline bool failClose = false;

    TEdit *eOnly = nullptr;
    bool referenceSetDuringCreate = false;
    int activations = 0;
    int closes = 0;

    void FormCreate(TObject *Sender);
    void FormActivate(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &CloseAction);

protected:
    void Publish(TPublished &published) override;
};

extern TFailingForm *failingForm;

// A form class without a window description.
class TMissingForm : public TForm
{
public:
    static constexpr std::string_view ClassName = "TMissingForm";

protected:
    void Publish(TPublished &) override { }
};

extern TMissingForm *missingForm;
