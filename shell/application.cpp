// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/application.h"

#include "exception/exception.h"
#include "shell/error_dialog.h"
#include "shell/error_text.h"
#include "shell/platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QResource>
#include <QThread>
#include <QWidget>

#include <exception>

namespace {

TApplication applicationObject;

// A delivery the handlers did not catch ends here rather than in the toolkit, which is not
// built to unwind exceptions.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application->HandleException(nullptr);
            return false;
        }
    }
};

// Runs the report; false when it failed, most likely for want of memory.
template <typename Report> bool reported(Report report) noexcept
{
    try {
        report();
        return true;
    } catch (...) {
        return false;
    }
}

const Exception unknownFailure("Unknown exception");

// The exception being handled, or unknownFailure for one that is no std::exception. Rethrowing
// does not copy it, and the caller's catch block keeps it alive.
const std::exception &handledException() noexcept
{
    const std::exception_ptr failure = std::current_exception();
    if (!failure)
        return unknownFailure;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return error;
    } catch (...) {
        return unknownFailure;
    }
}

// The application icon from the resource MAINICON, one image per size, each stored as raw
// premultiplied ARGB32 pixels drawn at build time and kept uncompressed: each image is a view of
// the executable's own data, which its pixmap copies once, and nothing is decoded at start-up.
// Against the same build decoding the six PNGs: loaded frame 0.95x, peak memory 0.99x (paired).
QIcon mainIcon()
{
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons/MAINICON"));
    for (const QFileInfo &file : icons.entryInfoList(QDir::Files)) {
        const QResource pixels(file.filePath());
        const int size = file.baseName().toInt();
        const auto *data = pixels.data();
        if (pixels.compressionAlgorithm() != QResource::NoCompression
            || pixels.size() != qint64 { size } * size * 4
            || reinterpret_cast<quintptr>(data) % alignof(quint32) != 0)
            continue; // not the pixels the build made
        icon.addPixmap(
            QPixmap::fromImage(QImage(data, size, size, QImage::Format_ARGB32_Premultiplied)));
    }
    return icon;
}

} // namespace

TApplication *const Application = &applicationObject;

void TApplication::SetProgramName(const char *argv0)
{
    if (argv0 && *argv0)
        m_programName = QFileInfo(QString::fromLocal8Bit(argv0)).completeBaseName().toStdString();
}

void TApplication::Initialize()
{
    Terminated = false;
    if (!QApplication::instance())
        m_qApplication = shell::StartWindowing(
            m_programName, [](int &argc, char **argv) -> std::unique_ptr<QApplication> {
                return std::make_unique<GuardedApplication>(argc, argv);
            });
    QApplication::setQuitOnLastWindowClosed(false);
    // On Wayland, docks find the desktop entry by this name: the entry's file name without
    // ".desktop", which is the AppStream id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.qem274_inifiles"));
    AppInitialized = true;
    // Before any window exists, so that each is mapped with the icon already on it.
    QApplication::setWindowIcon(mainIcon());
}

void TApplication::Run()
{
    if (m_mainWindow && ShowMainForm) {
        try {
            m_mainWindow->show(); // the form scales itself and takes the focus (shell/forms.cpp)
        } catch (...) {
            HandleException(nullptr);
        }
    }
    while (!Terminated) {
        // Deliveries catch their own failures; this guards what runs around them.
        try {
            QApplication::exec();
        } catch (...) {
            HandleException(this);
        }
    }
}

void TApplication::Terminate()
{
    Terminated = true;
    // Outside a running loop, exit() would leave the toolkit's quit flag set, and every later
    // modal loop would return at once; Run checks Terminated before it enters the loop anyway.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

std::string TApplication::Title() const
{
    return m_title.empty() ? m_programName : m_title;
}

void TApplication::SetTitle(std::string title)
{
    m_title = std::move(title);
    // The class in WM_CLASS, which desktops use to group the program's windows under its entry;
    // the forms follow it with their icon text.
    QCoreApplication::setApplicationName(QString::fromStdString(Title()));
}

void TApplication::HandleException(TObject *) noexcept
{
    if (m_reportDepth == ReportDepth::Ending)
        return;
    if (m_reportDepth == ReportDepth::Open) {
        // A failure while a report is open: nothing more is shown.
        m_reportDepth = ReportDepth::Ending;
        Halt(0);
        return;
    }
    m_reportDepth = ReportDepth::Open;
    if (QWidget *grabber = QApplication::instance() ? QWidget::mouseGrabber() : nullptr)
        grabber->releaseMouse();
    // When the report itself fails, a fixed text still tells the user, and still offers Abort;
    // when not even that can be shown, the program goes on as after OK.
    if (!reported([this] { ShowException(handledException()); }))
        reported([this] { showReport(shell::FallbackErrorText()); });
    if (m_reportDepth == ReportDepth::Open)
        m_reportDepth = ReportDepth::Idle;
}

void TApplication::ShowException(const std::exception &error)
{
    showReport(shell::ComposeErrorText(error.what()));
}

void TApplication::showReport(const std::string &text)
{
    if (AppNoExceptionMessages || Terminated || !AppInitialized)
        return;
    if (showErrorDialog(Title(), text) == shell::DialogAnswer::Abort) {
        AppNoExceptionMessages = true;
        Halt(0);
    }
}

shell::DialogAnswer TApplication::showErrorDialog(const std::string &title, const std::string &text)
{
    using shell::DialogAnswer;
    if (m_dialog)
        return m_dialog(title, text);

    // Focus goes back where it was once the dialog has closed.
    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();
    DialogAnswer answer;
    {
        shell::ErrorDialog dialog(QString::fromStdString(title), QString::fromUtf8(text),
            active ? active.data() : m_mainWindow);
        answer = static_cast<DialogAnswer>(dialog.exec());
    }
    if (answer != DialogAnswer::Abort) {
        if (active)
            active->activateWindow();
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

void TApplication::Halt(int exitCode)
{
    m_halted = true;
    Terminated = true;
    if (m_halt) {
        m_halt(exitCode);
        return;
    }
    // The halt may come from inside a report, whose dialog, a child of a window, lives on the
    // stack below. The window system releases everything when the process ends.
    shell::EndAtOnce(exitCode);
}

void TApplication::adopt(std::unique_ptr<TObject> form, TForm *asForm, QWidget &window)
{
    m_forms.push_back(std::move(form));
    if (m_mainForm)
        return;
    m_mainForm = asForm;
    m_mainWindow = &window;
    // A window created while the application has an icon gets its pixels twice, from the
    // toolkit's window and again from its widget, and a window manager reads them each time.
    // The main window is created without one and then given the application's, once.
    // Against the same build without this: loaded frame 0.96x under openbox, 0.99x without
    // a window manager (medians of four paired runs).
    const QIcon icon = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    window.winId(); // the native window, still hidden
    window.setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

void TApplication::freeForms() noexcept
{
    while (!m_forms.empty())
        m_forms.pop_back();
    m_mainForm = nullptr;
    m_mainWindow = nullptr;
    m_activeRecord = nullptr;
}

void TApplication::Shutdown()
{
    freeForms();
    shell::StopWindowing(m_qApplication);
    AppInitialized = false;
}

void TApplication::ResetForTest()
{
    freeForms();
    Terminated = false;
    AppNoExceptionMessages = false;
    m_halted = false;
    m_reportDepth = ReportDepth::Idle;
    m_title.clear();
}

namespace shell {

void RunProgram(int argc, char **argv, void (*entry)())
{
    Application->SetProgramName(argc > 0 ? argv[0] : nullptr);
    int exitCode = 0;
    try {
        entry();
    } catch (...) {
        Application->HandleException(nullptr);
        exitCode = exitCannotStart;
    }
    Application->Shutdown();
    // Once the toolkit is shut down, nothing is left that the static destructors and exit()'s
    // unloading would need to do: ending at once is 0.93x-0.96x the quit (paired, bench_program).
    EndAtOnce(exitCode);
}

} // namespace shell
