// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// The whole program against two plain Qt Widgets programs, each started afresh on a private
// Xvfb, first without a window manager and then under openbox (the end-to-end tests'
// configuration), the three programs taking turns in each round:
//
//  - same job (same_job.cpp), the anchor: the program's visible job done the plain Qt way: the
//    caption, the six controls at the window description's places, the designed geometry, an icon
//    of six sizes, the state file read with QSettings on the first activation and its geometry
//    applied in four steps, the results following each key.
//  - bare (baseline.cpp): the six controls alone, created at the loaded geometry, nothing read.
//
// Each child runs with a session bus, as in a desktop session (without one, Qt would start
// dbus-launch at every start): the benchmark runs itself under dbus-run-session when its own
// environment has none. What is measured:
//
//  - start to the loaded frame: from just before fork() until the X server reports, through the
//    DAMAGE extension, the first drawing into the top-level window once it is mapped at the
//    geometry the state gives (30, 10, client 350 x 120; under a window manager the client size
//    alone, since the manager places the frame). The program and the anchor map their window at
//    the designed place and size and move it there when the first activation loads the state
//    file, so this frame comes only after the load; the bare program is created at that geometry.
//    Also printed: the first drawing into any top-level window, wherever it stands.
//  - first input: right after the loaded frame, one key press ("1", through XTEST) into the
//    focused edit field, until the X server reports the next drawing into the window after the
//    toolkit has taken the key in (it records the key's time as the window's _NET_WM_USER_TIME
//    first): that drawing answers it, an earlier one does not. Whatever the program does right
//    after its loaded frame delays this. Then a second key, once nothing is done for the first
//    time any more.
//  - quit: a click (XTEST) on buQuit until the process is gone (wait4), the program's save
//    included; the plain programs save nothing, so the program's quit is set against their quit
//    plus the floor of that save, six times write + fsync + rename of the bytes the program left,
//    timed here in the same directory. Each run's directory and state file are flushed to the
//    disk before the start, so that neither pays for their creation.
//  - peak memory: ru_maxrss of the child from wait4().
//  - idling, without a window manager: after the runs, one more start of each; the X input focus
//    goes to None, and the processor time (utime + stime of all threads, /proc/<pid>/stat) and
//    the context switches (all threads, /proc/<pid>/task/*/status) are counted over 10 seconds
//    in which the X server sends nothing.
//
// Every figure of the program is given against each plain program as the median of the rounds'
// own ratios (the program's run against the other's run of the same round, which share the
// machine's state of the moment), with the lowest and highest ratio.
//
//   bench_program [runs] [--plain-first] [--bare=EXECUTABLE]
//       runs: rounds per configuration (default 15); --plain-first: in each round the plain
//       programs start before the program, not after it; --bare: another executable in place of
//       the bare program, such as a build of the program without one of its speed tricks
//   bench_program --starts N program|same-job|bare [--openbox] [--bare=EXECUTABLE]
//       N starts of one program, each stopped (SIGKILL) at its loaded frame, nothing else; for a
//       profiler wrapped around the benchmark (profile.sh)
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int targetX = 30, targetY = 10, targetWidth = 350, targetHeight = 120;
// The centre of buQuit in the client area, the same in both programs (96 dpi, unscaled).
constexpr int quitX = 168 + 75 / 2, quitY = 8 + 25 / 2;
constexpr auto eventTimeout = std::chrono::seconds(20);
constexpr auto inputTimeout = std::chrono::seconds(2);
constexpr auto keyRetry = std::chrono::milliseconds(300);

// What a first save writes: the program then reads real values, the same as its defaults.
constexpr char stateFile[] = "[Terms]\r\nFirstTerm=999\r\nSecondTerm=998\r\n\r\n"
                             "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_program: %s\n", what.c_str());
    std::exit(1);
}

// In a child just forked: fail() ends the benchmark without the destructors that stop its
// children, so each child ends with it instead of running on.
void endWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
}

double msSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Xvfb
{
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            endWithParent(parent);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-dpi",
                "96", "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        pollfd p { fds[0], POLLIN, 0 };
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            fail("Xvfb did not report its display");
        display = ":" + number;
    }
    ~Xvfb()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string display;

private:
    pid_t m_pid;
};

struct Connection
{
    explicit Connection(const std::string &display)
    {
        c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c))
            fail("cannot connect to " + display);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the X server has no DAMAGE extension");
        damageEvent = damage->first_event;
        free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xtest || !xtest->present)
            fail("the X server has no XTEST extension");
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        keyOne = keycodeOf(0x31); // XK_1
        userTime = atom("_NET_WM_USER_TIME");
        userTimeWindow = atom("_NET_WM_USER_TIME_WINDOW");
        xcb_flush(c);
    }
    ~Connection() { xcb_disconnect(c); }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
        free(reply);
        return a;
    }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(c,
            xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
            nullptr);
        if (!reply)
            fail("no keyboard mapping");
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        xcb_keycode_t found = 0;
        for (int k = 0; k < count && !found; ++k) {
            for (int i = 0; i < reply->keysyms_per_keycode; ++i) {
                if (syms[k * reply->keysyms_per_keycode + i] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
                    break;
                }
            }
        }
        free(reply);
        if (!found)
            fail("no key for the digit 1");
        return found;
    }

    // Waits until the server has handled every request sent so far.
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // The next event, or null when none came before the deadline.
    std::unique_ptr<xcb_generic_event_t, decltype(&free)> next(Clock::time_point deadline)
    {
        for (;;) {
            if (auto *e = xcb_poll_for_event(c))
                return { e, &free };
            if (xcb_connection_has_error(c))
                fail("lost the X connection");
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return { nullptr, &free };
            pollfd p { xcb_get_file_descriptor(c), POLLIN, 0 };
            poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
    }

    xcb_connection_t *c;
    xcb_window_t root;
    std::uint8_t damageEvent;
    xcb_keycode_t keyOne;
    xcb_atom_t userTime, userTimeWindow;
};

class Openbox
{
public:
    Openbox(Connection &x, const std::string &display)
        : m_parent(getpid())
        , m_pid(fork())
    {
        if (m_pid == 0) {
            endWithParent(m_parent);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("openbox", "openbox", "--config-file", QEM274_OPENBOX_RC,
                static_cast<char *>(nullptr));
            _exit(127);
        }
        const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
        const auto deadline = Clock::now() + eventTimeout;
        for (;;) {
            auto *reply = xcb_get_property_reply(
                x.c, xcb_get_property(x.c, 0, x.root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool ready = reply && xcb_get_property_value_length(reply) > 0;
            free(reply);
            if (ready)
                break;
            if (Clock::now() > deadline)
                fail("openbox did not take over the screen");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Its own windows' events are of no interest.
        while (auto event = x.next(Clock::now())) { }
    }
    ~Openbox()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_parent;
    pid_t m_pid;
};

struct Child
{
    pid_t pid = -1;
    Clock::time_point started;
};

Child spawn(const std::string &exe, const std::string &display, const fs::path &dir)
{
    Child child;
    child.started = Clock::now();
    const pid_t parent = getpid();
    child.pid = fork();
    if (child.pid == 0) {
        endWithParent(parent);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        const int log = open((dir / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(log, 2);
        const std::string envDisplay = "DISPLAY=" + display;
        const std::string envHome = "HOME=" + dir.string();
        const std::string envRuntime = "XDG_RUNTIME_DIR=" + dir.string();
        const std::string envPath = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "");
        const char *bus = getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string envBus = std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "");
        char *env[] = { const_cast<char *>(envDisplay.c_str()), const_cast<char *>(envHome.c_str()),
            const_cast<char *>(envRuntime.c_str()), const_cast<char *>(envPath.c_str()),
            const_cast<char *>(envBus.c_str()), const_cast<char *>("QT_QPA_PLATFORM=xcb"),
            const_cast<char *>("LC_ALL=C.UTF-8"), nullptr };
        char *argv[] = { const_cast<char *>(exe.c_str()), nullptr };
        execve(exe.c_str(), argv, env);
        _exit(127);
    }
    if (child.pid < 0)
        fail("fork");
    return child;
}

// A window that was created as a child of the root: a client's top-level window, or a window
// manager's frame. A client that the manager reparents keeps its entry, with its frame as parent.
struct TopLevel
{
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
    xcb_window_t parent = XCB_NONE;
};

struct Frame
{
    xcb_window_t window;
    xcb_damage_damage_t damage; // still watching the window, for the first input
    Clock::time_point firstDrawing; // into any top-level window, wherever it stands
    Clock::time_point loaded;
};

// Follows the new top-level windows until one at the target geometry is drawn into. Under a
// window manager the client's size decides: the manager places the frame where it likes.
Frame waitLoadedFrame(Connection &x, bool managed)
{
    std::optional<Clock::time_point> firstDrawing;
    std::map<xcb_window_t, TopLevel> windows;
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    const auto atTarget = [&](const TopLevel &w) {
        if (!w.mapped || w.width != targetWidth || w.height != targetHeight)
            return false;
        return managed || (w.parent == x.root && w.x == targetX && w.y == targetY);
    };
    const auto deadline = Clock::now() + eventTimeout;
    for (;;) {
        auto event = x.next(deadline);
        if (!event)
            fail("no frame at the target geometry in time");
        const auto type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
            if (e->parent != x.root)
                continue;
            windows[e->window] = { false, e->x, e->y, e->width, e->height, x.root };
            // Its own map and configure events, which stop reaching the root's listeners once a
            // window manager has reparented it.
            // Its property changes tell when the toolkit takes in a key press (firstInputMs).
            const std::uint32_t mask
                = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(x.c, e->window, XCB_CW_EVENT_MASK, &mask);
            const xcb_damage_damage_t damage = xcb_generate_id(x.c);
            xcb_damage_create(x.c, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            damages[e->window] = damage;
            xcb_flush(x.c);
        } else if (type == XCB_REPARENT_NOTIFY) {
            auto *e = reinterpret_cast<xcb_reparent_notify_event_t *>(event.get());
            if (auto it = windows.find(e->window); it != windows.end())
                it->second.parent = e->parent;
        } else if (type == XCB_MAP_NOTIFY) {
            auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            if (auto it = windows.find(e->window); it != windows.end())
                it->second.mapped = true;
        } else if (type == XCB_UNMAP_NOTIFY) {
            auto *e = reinterpret_cast<xcb_unmap_notify_event_t *>(event.get());
            if (auto it = windows.find(e->window); it != windows.end())
                it->second.mapped = false;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(event.get());
            if (auto it = windows.find(e->window); it != windows.end()) {
                it->second.width = e->width;
                it->second.height = e->height;
                if (it->second.parent == x.root) {
                    it->second.x = e->x;
                    it->second.y = e->y;
                }
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event.get());
            windows.erase(e->window);
            damages.erase(e->window); // the server frees a damage object with its drawable
        } else if (type == x.damageEvent + XCB_DAMAGE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event.get());
            const auto it = windows.find(e->drawable);
            if (it == windows.end())
                continue;
            // NON_EMPTY reports again only once the damage has been taken away.
            xcb_damage_subtract(x.c, e->damage, XCB_NONE, XCB_NONE);
            xcb_flush(x.c);
            if (!firstDrawing)
                firstDrawing = Clock::now();
            if (atTarget(it->second)) {
                const auto when = Clock::now();
                for (const auto &[window, damage] : damages) {
                    if (window != e->drawable)
                        xcb_damage_destroy(x.c, damage);
                }
                xcb_flush(x.c);
                return { e->drawable, e->damage, firstDrawing.value_or(when), when };
            }
        }
    }
}

// The window to which the toolkit writes the time of the last user input, _NET_WM_USER_TIME:
// the top-level window itself, or the window it names in _NET_WM_USER_TIME_WINDOW (which its
// property changes are then watched on as well).
xcb_window_t userTimeHolder(Connection &x, xcb_window_t window)
{
    auto *reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, window, x.userTimeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t holder = window;
    if (reply && xcb_get_property_value_length(reply) == 4)
        holder = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    if (holder != window) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x.c, holder, XCB_CW_EVENT_MASK, &mask);
    }
    return holder;
}

// Key press and release of "1", then the time until the window draws in answer. The toolkit
// records each key press it takes in as the window's user time (_NET_WM_USER_TIME) before it
// hands the key on, so only a drawing after that change answers the key: one that comes before
// it is work already under way when the key was sent, such as the focus-in drawing that the
// bare program does just after the input focus reaches it. A key that the toolkit drops,
// because it has not yet taken in that its window has the focus, draws nothing; after a while
// it is sent again, and counted in lost.
double firstInputMs(Connection &x, const Frame &frame, int &lost)
{
    // Without a window manager the focus can come a moment after the frame; a key before it
    // would go to the window that held the focus before.
    const auto focusDeadline = Clock::now() + inputTimeout;
    for (;;) {
        auto *focus = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
        const bool ours = focus && focus->focus == frame.window;
        free(focus);
        if (ours)
            break;
        if (Clock::now() > focusDeadline)
            fail("the window did not get the input focus");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Every drawing reported, with nothing to take away between them: a drawing that comes
    // while the one before is still being looked at is reported all the same.
    const xcb_damage_damage_t drawings = xcb_generate_id(x.c);
    xcb_damage_create(x.c, drawings, frame.window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const auto giveUp = Clock::now() + inputTimeout;
    for (;;) {
        xcb_window_t holder = userTimeHolder(x, frame.window);
        // What is left of the loaded frame's drawing must not count as the answer.
        x.sync();
        xcb_damage_subtract(x.c, frame.damage, XCB_NONE, XCB_NONE);
        x.sync();
        while (x.next(Clock::now())) { }
        const auto sent = Clock::now();
        xcb_test_fake_input(x.c, XCB_KEY_PRESS, x.keyOne, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x.c, XCB_KEY_RELEASE, x.keyOne, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x.c);
        const auto deadline = Clock::now() + keyRetry;
        bool takenIn = false;
        while (auto event = x.next(deadline)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
                if (e->window == frame.window && e->atom == x.userTimeWindow) {
                    // Named only now, with the first key press: the time goes there.
                    holder = userTimeHolder(x, frame.window);
                    xcb_flush(x.c);
                } else if (e->window == holder && e->atom == x.userTime
                    && e->state == XCB_PROPERTY_NEW_VALUE) {
                    takenIn = true;
                }
            } else if (takenIn && type == x.damageEvent + XCB_DAMAGE_NOTIFY
                && reinterpret_cast<xcb_damage_notify_event_t *>(event.get())->damage == drawings) {
                const double answered = msSince(sent);
                xcb_damage_destroy(x.c, drawings);
                xcb_flush(x.c);
                return answered;
            }
        }
        if (Clock::now() > giveUp)
            fail("no key press drew anything in time");
        ++lost;
    }
}

void clickQuit(Connection &x, xcb_window_t window)
{
    auto *where = xcb_translate_coordinates_reply(
        x.c, xcb_translate_coordinates(x.c, window, x.root, quitX, quitY), nullptr);
    if (!where)
        fail("cannot find the window on the screen");
    xcb_test_fake_input(
        x.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root, where->dst_x, where->dst_y, 0);
    free(where);
    xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.sync();
}

struct Ended
{
    int status;
    long maxRssKiB;
    double exitMs; // from the end of the click
};

Ended waitExit(const Child &child, Clock::time_point from)
{
    const auto deadline = Clock::now() + eventTimeout;
    int status = 0;
    rusage usage {};
    for (;;) {
        const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done == child.pid)
            break;
        if (Clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            fail("a child did not exit after buQuit");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return { status, usage.ru_maxrss, msSince(from) };
}

// Six atomic replacements of the file by its own bytes, the way a save replaces it: a new file
// in the same directory, written, flushed to the disk, renamed over the old one.
double sixWriteFloorMs(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char>(in),
        std::istreambuf_iterator<char>() };
    const std::string temporary = file.string() + ".floor";
    const auto start = Clock::now();
    for (int write = 0; write < 6; ++write) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
            || fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), file.c_str()) != 0)
            fail("the six-write floor could not write " + file.string());
    }
    return msSince(start);
}

struct Usage
{
    long ticks = 0;
    long switches = 0;
};

Usage processUsage(pid_t pid)
{
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            u.ticks += std::stol(field);
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : fs::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0
                || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return u;
}

struct Figures
{
    std::vector<double> frameMs, drawingMs, inputMs, secondInputMs, quitMs, floorMs, rssMiB;
    int lostKeys = 0;
};

struct Program
{
    const char *label;
    std::string exe;
    Figures figures[2]; // without and with a window manager
    double idleCpuMs = 0;
    long idleSwitches = 0;
};

// Makes a file or directory durable, as a save's fsync would.
void flushToDisk(const fs::path &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0 || close(fd) != 0)
        fail("cannot flush " + path.string() + " to the disk");
}

// The directory and its state file are on the disk before the child starts: otherwise the
// program's first fsync would also write out their creation, which the floor, timed once
// everything is on the disk, never pays.
fs::path freshDirectory(const fs::path &base, int n)
{
    const fs::path dir = base / std::to_string(n);
    fs::create_directories(dir);
    std::ofstream(dir / "IniFileDemoIni.txt", std::ios::binary) << stateFile;
    flushToDisk(dir / "IniFileDemoIni.txt");
    flushToDisk(dir);
    flushToDisk(base);
    return dir;
}

void checkExit(const Program &p, const Ended &ended, const fs::path &dir)
{
    if (WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0)
        return;
    std::ifstream log(dir / "stderr.log");
    std::stringstream text;
    text << log.rdbuf();
    fail(std::string(p.label) + " ended with status " + std::to_string(ended.status) + ": "
        + text.str());
}

void timedRun(Connection &x, const std::string &display, bool managed, Figures &f, const Program &p,
    const fs::path &dir)
{
    const Child child = spawn(p.exe, display, dir);
    const Frame frame = waitLoadedFrame(x, managed);
    f.frameMs.push_back(msSince(child.started, frame.loaded));
    f.drawingMs.push_back(msSince(child.started, frame.firstDrawing));
    f.inputMs.push_back(firstInputMs(x, frame, f.lostKeys));
    // A second key once the first has been answered, with nothing done for the first time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.secondInputMs.push_back(firstInputMs(x, frame, f.lostKeys));
    xcb_damage_destroy(x.c, frame.damage);
    xcb_flush(x.c);
    clickQuit(x, frame.window);
    const auto released = Clock::now();
    xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.c);
    const Ended ended = waitExit(child, released);
    checkExit(p, ended, dir);
    f.quitMs.push_back(ended.exitMs);
    f.rssMiB.push_back(static_cast<double>(ended.maxRssKiB) / 1024.0);
    f.floorMs.push_back(sixWriteFloorMs(dir / "IniFileDemoIni.txt"));
    while (x.next(Clock::now())) { }
}

void requestClose(Connection &x, xcb_window_t window)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom("WM_PROTOCOLS");
    event.data.data32[0] = x.atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(x.c);
}

void idleRun(Connection &x, const std::string &display, Program &p, const fs::path &dir)
{
    const Child child = spawn(p.exe, display, dir);
    const Frame frame = waitLoadedFrame(x, false);
    xcb_damage_destroy(x.c, frame.damage);
    // Let the start settle, then take the focus away: nobody holds it any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_flush(x.c);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Usage before = processUsage(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const Usage after = processUsage(child.pid);
    p.idleCpuMs = static_cast<double>(after.ticks - before.ticks) * 1000.0
        / static_cast<double>(sysconf(_SC_CLK_TCK));
    p.idleSwitches = after.switches - before.switches;
    const auto closing = Clock::now();
    requestClose(x, frame.window);
    checkExit(p, waitExit(child, closing), dir);
    while (x.next(Clock::now())) { }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (fastest..slowest)"
std::string spread(const std::vector<double> &v, const char *format = "%.2f (%.2f..%.2f)")
{
    char text[64];
    std::snprintf(text, sizeof text, format, median(v), *std::min_element(v.begin(), v.end()),
        *std::max_element(v.begin(), v.end()));
    return text;
}

std::vector<double> sums(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] + b[i]);
    return out;
}

// Each round's own ratio: the programs take turns, so a run and the other program's run of the
// same round share the machine's state of the moment, which a ratio of medians mixes up when the
// host's load drifts during the benchmark.
std::string paired(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return spread(ratios, "%.3fx (%.2f..%.2f)");
}

void report(const Program &program, const Program &sameJob, const Program &bare, bool bareSaves,
    int mode, int runs)
{
    const Figures &a = program.figures[mode];
    const Figures &s = sameJob.figures[mode];
    const Figures &b = bare.figures[mode];
    std::printf("\n%s, %d rounds: medians (fastest..slowest); paired ratios: median of the rounds' "
                "ratios (lowest..highest)\n",
        mode == 0 ? "Private Xvfb without a window manager" : "Private Xvfb under openbox", runs);
    std::printf("%-38s %-22s %-22s %-22s %-24s %-9s %s\n", "", "program", "same job", "bare",
        "program / same job", "goal", "program / bare");
    const auto row
        = [](const char *what, const std::vector<double> &x, const std::vector<double> &y,
              const std::vector<double> &z, const std::vector<double> &againstY,
              const std::vector<double> &againstZ, const char *goal) {
              std::printf("%-38s %-22s %-22s %-22s %-24s %-9s %s\n", what, spread(x).c_str(),
                  spread(y).c_str(), spread(z).c_str(), paired(x, againstY).c_str(), goal,
                  paired(x, againstZ).c_str());
          };
    row("start to the loaded frame (ms)", a.frameMs, s.frameMs, b.frameMs, s.frameMs, b.frameMs,
        "<= 0.90x");
    row("start to the first drawing, anywhere", a.drawingMs, s.drawingMs, b.drawingMs, s.drawingMs,
        b.drawingMs, "");
    row("first key press to its drawing (ms)", a.inputMs, s.inputMs, b.inputMs, s.inputMs,
        b.inputMs, "<= 1.0x");
    row("  a second key, 50 ms later (ms)", a.secondInputMs, s.secondInputMs, b.secondInputMs,
        s.secondInputMs, b.secondInputMs, "");
    std::printf("%-38s %-22d %-22d %-22d\n", "  keys dropped before the focus", a.lostKeys,
        s.lostKeys, b.lostKeys);
    // The plain programs save nothing: their quit plus the floor of the program's save.
    row("buQuit click to process gone (ms)", a.quitMs, s.quitMs, b.quitMs,
        sums(s.quitMs, a.floorMs), bareSaves ? b.quitMs : sums(b.quitMs, a.floorMs), "<= 1.25x");
    std::printf("%-38s %-22s %-22s %-22s %s\n", "  plain quit + six-write floor (ms)", "",
        spread(sums(s.quitMs, a.floorMs)).c_str(),
        bareSaves ? "(its own save)" : spread(sums(b.quitMs, a.floorMs)).c_str(),
        "(what the quit row's ratios divide by)");
    std::printf("%-38s %-22s\n", "  the six-write floor alone (ms)", spread(a.floorMs).c_str());
    row("peak memory (MiB, max RSS)", a.rssMiB, s.rssMiB, b.rssMiB, s.rssMiB, b.rssMiB, "<= 1.03x");
}

// --starts: each start stopped at its loaded frame, nothing measured beyond it.
int startsOnly(int argc, char **argv, const fs::path &work, std::vector<Program> &programs)
{
    if (argc < 4)
        fail("usage: bench_program --starts N program|same-job|bare [--openbox] [--bare=EXE]");
    const int starts = std::max(1, std::atoi(argv[2]));
    const auto chosen = std::find_if(programs.begin(), programs.end(),
        [&](const Program &p) { return std::string(p.label) == argv[3]; });
    if (chosen == programs.end())
        fail(std::string("no program called ") + argv[3]);
    bool managed = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--openbox")
            managed = true;
        else if (arg.rfind("--bare=", 0) == 0)
            programs[2].exe = arg.substr(7);
    }
    std::vector<double> frames;
    {
        Xvfb xvfb;
        Connection x(xvfb.display);
        std::optional<Openbox> wm;
        if (managed)
            wm.emplace(x, xvfb.display);
        // One start first, not counted: it brings the files into the page cache.
        for (int i = -1; i < starts; ++i) {
            const Child child = spawn(chosen->exe, xvfb.display, freshDirectory(work, i + 1));
            const Frame frame = waitLoadedFrame(x, managed);
            const auto loaded = frame.loaded;
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            if (i >= 0) {
                frames.push_back(msSince(child.started, loaded));
                // For profile.sh: the profile of each start ends at its loaded frame
                // (CLOCK_MONOTONIC).
                std::printf("start %d %lld %lld\n", static_cast<int>(child.pid),
                    static_cast<long long>(
                        std::chrono::nanoseconds(child.started.time_since_epoch()).count()),
                    static_cast<long long>(
                        std::chrono::nanoseconds(loaded.time_since_epoch()).count()));
            }
            while (x.next(Clock::now())) { }
        }
    }
    fs::remove_all(work);
    std::printf("%s: start to the loaded frame %s ms over %d starts\n", chosen->label,
        spread(frames).c_str(), starts);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A desktop session has a session bus; without one, Qt would start dbus-launch at every start.
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") && !getenv("QEM274_BENCH_NO_BUS")) {
        std::vector<char *> args { const_cast<char *>("dbus-run-session"),
            const_cast<char *>("--") };
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        setenv("QEM274_BENCH_NO_BUS", "1", 1); // dbus-run-session missing: no endless loop
        execvp("dbus-run-session", args.data());
        fail("cannot run dbus-run-session (Debian package dbus)");
    }

    std::vector<Program> programs { { "program", QEM274_PROGRAM, {}, 0, 0 },
        { "same-job", QEM274_SAME_JOB, {}, 0, 0 }, { "bare", QEM274_BASELINE, {}, 0, 0 } };
    char base[] = "/tmp/qem274-bench-XXXXXX";
    if (!mkdtemp(base))
        fail("mkdtemp");
    const fs::path work(base);
    if (argc > 1 && std::string(argv[1]) == "--starts")
        return startsOnly(argc, argv, work, programs);

    int runs = 15;
    bool plainFirst = false;
    bool bareSaves = false; // another build of the program: its quit includes its own save
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plain-first") {
            plainFirst = true;
        } else if (arg.rfind("--bare=", 0) == 0) {
            // Another build in the second column, for a paired figure of what it changes.
            programs[2].exe = arg.substr(7);
            bareSaves = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    std::vector<Program *> order { &programs[0], &programs[1], &programs[2] };
    if (plainFirst)
        std::rotate(order.begin(), order.begin() + 1, order.end());
    {
        Xvfb xvfb;
        Connection x(xvfb.display);
        int n = 0;
        for (int mode = 0; mode < 2; ++mode) {
            std::optional<Openbox> wm;
            if (mode == 1)
                wm.emplace(x, xvfb.display);
            // One start of each first, not counted: it brings the files into the page cache.
            for (const Program *p : order) {
                Figures warm;
                timedRun(x, xvfb.display, mode == 1, warm, *p, freshDirectory(work, n++));
            }
            for (int i = 0; i < runs; ++i) {
                for (Program *p : order)
                    timedRun(x, xvfb.display, mode == 1, p->figures[mode], *p,
                        freshDirectory(work, n++));
            }
        }
        for (Program *p : order)
            idleRun(x, xvfb.display, *p, freshDirectory(work, n++));
    }
    fs::remove_all(work);

    std::printf("Order in each round: %s, %s, %s; each under a session bus\n", order[0]->label,
        order[1]->label, order[2]->label);
    std::printf("The bare column: %s\n", programs[2].exe.c_str());
    for (int mode = 0; mode < 2; ++mode)
        report(programs[0], programs[1], programs[2], bareSaves, mode, runs);
    std::printf("\nIdle 10 s without focus, no window manager: CPU ms / context switches: program "
                "%.1f / %ld, same job %.1f / %ld, bare %.1f / %ld\n",
        programs[0].idleCpuMs, programs[0].idleSwitches, programs[1].idleCpuMs,
        programs[1].idleSwitches, programs[2].idleCpuMs, programs[2].idleSwitches);
    return 0;
}
