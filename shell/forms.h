// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/controls.h"
#include "shell/form_description.h"
#include "shell/object.h"
#include "shell/run_handler.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// A top-level window built from a window description. Its Left, Top, Width and Height are the
// recorded geometry (shell/recorded_geometry.h).
class TForm : public TObject, public shell::HandlerOwner
{
public:
    TForm();
    ~TForm() override;
    TForm(const TForm &) = delete;
    TForm &operator=(const TForm &) = delete;

    // The second half of construction: the window description, the creation handler, scaling.
    void Construct(std::string_view className);

    std::string Caption() const;
    void SetCaption(std::string_view caption);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);

    bool Scaled = true;
    int DesignTimePPI = 96;
    int PixelsPerInch = 96;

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
    void CreateHandle();
    void UpdateIconText();

protected:
    virtual void Publish(TPublished &published) = 0;

private:
    class Window;

    void ensureActivated() override;
    void activate();
    void scaleToDensity(int targetPpi);

    std::unique_ptr<Window> m_window;
    std::vector<std::unique_ptr<TControl>> m_controls;
    bool m_constructed = false;
    bool m_activated = false;
    bool m_loading = false; // the first activation runs
};
