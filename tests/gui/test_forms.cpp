// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "test_forms.h"

TFailingForm *failingForm = nullptr;
TMissingForm *missingForm = nullptr;

void TFailingForm::Publish(TPublished &published)
{
    published.Field("eOnly", eOnly);
    published.Method("FormCreate", this, &TFailingForm::FormCreate);
    published.Method("FormActivate", this, &TFailingForm::FormActivate);
    published.Method("FormClose", this, &TFailingForm::FormClose);
}

void TFailingForm::FormCreate(TObject *)
{
    // Notes whether the global pointer already refers to this form while its creation handler is
    // still running.
    referenceSetDuringCreate = failingForm == this;
    // The two captions show how far creation came: with failCreate set, the throw leaves this one
    // in place.
    SetCaption("set before the failure");
    if (failCreate)
        throw Exception("creation failed");
    SetCaption("creation completed");
}

void TFailingForm::FormActivate(TObject *)
{
    ++activations;
}

void TFailingForm::FormClose(TObject *, TCloseAction &)
{
    // Counted before the throw, so failed closes count too.
    ++closes;
    if (failClose)
        throw Exception("close failed");
}
