// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/application.h"
#include "shell/controls.h"
#include "shell/form_description.h"
#include "shell/object.h"
#include "shell/run_handler.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QScreen;
class QWidget;

// A top-level window built from a window description. Its Left, Top, Width and Height are the
// recorded geometry (shell/recorded_geometry.h).
class TForm : public TObject
{
public:
    TForm();
    ~TForm() override;

    // The second half of construction: the window description, the creation handler, scaling.
    void Construct(std::string_view className);

    std::string Caption() const;
    void SetCaption(std::string_view caption);

    int Left() const { return recorded(Field::Left); }
    int Top() const { return recorded(Field::Top); }
    int Width() const { return recorded(Field::Width); }
    int Height() const { return recorded(Field::Height); }
    void SetLeft(int value) { assign(Field::Left, value); }
    void SetTop(int value) { assign(Field::Top, value); }
    void SetWidth(int value) { assign(Field::Width, value); }
    void SetHeight(int value) { assign(Field::Height, value); }

    bool Scaled = true;
    int DesignTimePPI = 96;
    int PixelsPerInch = 96;

    // Shows the window: the layout is scaled should the screen's density differ, and the first
    // control in the tab order gets the focus. Any show of the window does the same.
    void Show();
    // The close path; a failure of the close handler leaves here and abandons the close.
    void Close();
    bool CloseQuery() { return true; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;

    // The top-level widget, for the application object and for tests.
    QWidget *widget() const;
    const std::vector<std::unique_ptr<TControl>> &Controls() const { return m_controls; }

protected:
    virtual void Publish(TPublished &published) = 0;

private:
    class Window;

    enum class Field { Left, Top, Width, Height }; // in the order of shell::RecordedGeometry's
    int recorded(Field field) const;
    void assign(Field field, int value);
    void activate();
    // To the screen's density, when both switches are on and it differs from the layout's.
    void scaleToDensity(const QScreen *screen);

    std::unique_ptr<Window> m_window;
    // Declared after the window, so destroyed before it: their widgets are its children.
    std::vector<std::unique_ptr<TControl>> m_controls;
    shell::FirstActivation m_firstActivation;
};

template <typename Form> void TApplication::CreateForm(Form *&reference)
{
    // The reference points at the window before the second half of its construction (the window
    // description and the creation handler) runs, so the creation handler can already use it.
    auto form = std::make_unique<Form>();
    reference = form.get();
    try {
        form->Construct(Form::ClassName);
    } catch (...) {
        reference = nullptr;
        throw;
    }
    TForm *created = form.get();
    adopt(std::move(form), created, *created->widget());
}
