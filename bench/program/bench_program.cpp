// The whole program against a plain Qt Widgets program of the same six controls (baseline.cpp),
// each started afresh on a private Xvfb without a window manager, the two taking turns:
//
//  - time to the first frame: from just before fork() until the X server reports, through the
//    DAMAGE extension, the first drawing into the top-level window once the window is mapped at
//    the geometry the state gives (30, 10, client 350 x 120). The program maps its window at the
//    designed place and size and moves it there when the first activation loads the state file,
//    so this frame comes only after the load; the baseline is created at that geometry.
//    Also printed: the first drawing into any top-level window, wherever it stands, which
//    separates the start-up before the first paint from the load and the move after it.
//  - peak memory: ru_maxrss of the child from wait4(), after a close request (WM_DELETE_WINDOW),
//    which for the program also runs the save.
//  - idling: after the runs, one more start of each; the X input focus goes to None, and the
//    processor time (utime + stime of all threads, /proc/<pid>/stat) and the context switches
//    (all threads, /proc/<pid>/task/*/status) are counted over 10 seconds in which the X server
//    sends nothing.
//
//   bench_program [runs]    (default 15; medians are printed)
#include <xcb/damage.h>
#include <xcb/xcb.h>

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
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int targetX = 30, targetY = 10, targetWidth = 350, targetHeight = 120;
constexpr auto eventTimeout = std::chrono::seconds(20);

// What a first save writes: the program then reads real values, the same as its defaults.
constexpr char stateFile[] = "[Terms]\r\nFirstTerm=999\r\nSecondTerm=998\r\n\r\n"
                             "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_program: %s\n", what.c_str());
    std::exit(1);
}

class Xvfb
{
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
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
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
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
    child.pid = fork();
    if (child.pid == 0) {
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
        char *env[] = { const_cast<char *>(envDisplay.c_str()), const_cast<char *>(envHome.c_str()),
            const_cast<char *>(envRuntime.c_str()), const_cast<char *>(envPath.c_str()),
            const_cast<char *>("QT_QPA_PLATFORM=xcb"), const_cast<char *>("LC_ALL=C.UTF-8"),
            nullptr };
        char *argv[] = { const_cast<char *>(exe.c_str()), nullptr };
        execve(exe.c_str(), argv, env);
        _exit(127);
    }
    if (child.pid < 0)
        fail("fork");
    return child;
}

struct TopLevel
{
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool atTarget() const
    {
        return mapped && x == targetX && y == targetY && width == targetWidth
            && height == targetHeight;
    }
};

struct Frame
{
    xcb_window_t window;
    Clock::time_point firstDrawing; // into any top-level window, wherever it stands
    Clock::time_point atTarget;
};

// Follows the new top-level windows until one at the target geometry is drawn into.
Frame waitFirstFrame(Connection &x)
{
    std::optional<Clock::time_point> firstDrawing;
    std::map<xcb_window_t, TopLevel> windows;
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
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
            windows[e->window] = { false, e->x, e->y, e->width, e->height };
            const xcb_damage_damage_t damage = xcb_generate_id(x.c);
            xcb_damage_create(x.c, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            damages[e->window] = damage;
            xcb_flush(x.c);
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
                it->second.x = e->x;
                it->second.y = e->y;
                it->second.width = e->width;
                it->second.height = e->height;
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event.get());
            windows.erase(e->window);
            damages.erase(e->window); // the server frees a damage object with its drawable
        } else if (type == x.damageEvent + XCB_DAMAGE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event.get());
            if (!firstDrawing && windows.count(e->drawable))
                firstDrawing = Clock::now();
            if (auto it = windows.find(e->drawable); it != windows.end() && it->second.atTarget()) {
                const auto when = Clock::now();
                for (const auto &[window, damage] : damages)
                    xcb_damage_destroy(x.c, damage);
                xcb_flush(x.c);
                return { e->drawable, firstDrawing.value_or(when), when };
            }
        }
    }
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

struct Ended
{
    int status;
    long maxRssKiB;
    double exitMs; // from the close request
};

Ended waitExit(const Child &child, Clock::time_point closeRequested)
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
            fail("a child did not exit after the close request");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return { status, usage.ru_maxrss,
        std::chrono::duration<double, std::milli>(Clock::now() - closeRequested).count() };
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

struct Program
{
    const char *label;
    std::string exe;
    std::vector<double> frameMs, drawingMs, exitMs, rssMiB;
    double idleCpuMs = 0;
    long idleSwitches = 0;
};

fs::path freshDirectory(const fs::path &base, int n)
{
    const fs::path dir = base / std::to_string(n);
    fs::create_directories(dir);
    std::ofstream(dir / "IniFileDemoIni.txt", std::ios::binary) << stateFile;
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

void timedRun(Connection &x, const std::string &display, Program &p, const fs::path &dir)
{
    const Child child = spawn(p.exe, display, dir);
    const Frame frame = waitFirstFrame(x);
    const auto ms = [&](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - child.started).count();
    };
    p.frameMs.push_back(ms(frame.atTarget));
    p.drawingMs.push_back(ms(frame.firstDrawing));
    const auto closing = Clock::now();
    requestClose(x, frame.window);
    const Ended ended = waitExit(child, closing);
    checkExit(p, ended, dir);
    p.exitMs.push_back(ended.exitMs);
    p.rssMiB.push_back(static_cast<double>(ended.maxRssKiB) / 1024.0);
}

void idleRun(Connection &x, const std::string &display, Program &p, const fs::path &dir)
{
    const Child child = spawn(p.exe, display, dir);
    const xcb_window_t window = waitFirstFrame(x).window;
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
    requestClose(x, window);
    checkExit(p, waitExit(child, closing), dir);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Program program { "program", QEM274_PROGRAM, {}, {}, {}, {} };
    Program baseline { "baseline", QEM274_BASELINE, {}, {}, {}, {} };

    char base[] = "/tmp/qem274-bench-XXXXXX";
    if (!mkdtemp(base))
        fail("mkdtemp");
    const fs::path work(base);
    {
        Xvfb xvfb;
        Connection x(xvfb.display);
        int n = 0;
        // One start of each first, not counted: it brings the files into the page cache.
        for (Program *p : { &program, &baseline }) {
            Program warm = *p;
            timedRun(x, xvfb.display, warm, freshDirectory(work, n++));
        }
        for (int i = 0; i < runs; ++i) {
            for (Program *p : { &program, &baseline })
                timedRun(x, xvfb.display, *p, freshDirectory(work, n++));
        }
        for (Program *p : { &program, &baseline })
            idleRun(x, xvfb.display, *p, freshDirectory(work, n++));
    }
    fs::remove_all(work);

    std::printf("Medians of %d runs each, on a private Xvfb without a window manager\n", runs);
    std::printf("%-38s %10s %10s %8s  %s\n", "", "program", "baseline", "ratio", "goal");
    const auto row = [](const char *what, double a, double b, const char *goal) {
        std::printf("%-38s %10.1f %10.1f %7.2fx  %s\n", what, a, b, a / b, goal);
    };
    row("start to first frame (ms)", median(program.frameMs), median(baseline.frameMs), "<= 1.10x");
    row("start to first drawing, anywhere (ms)", median(program.drawingMs),
        median(baseline.drawingMs), "");
    row("peak memory (MiB, max RSS)", median(program.rssMiB), median(baseline.rssMiB), "<= 1.10x");
    row("close request to exit (ms)", median(program.exitMs), median(baseline.exitMs),
        "(program saves)");
    std::printf("%-38s %10.1f %10.1f\n", "idle 10 s without focus: CPU (ms)", program.idleCpuMs,
        baseline.idleCpuMs);
    std::printf("%-38s %10ld %10ld\n", "idle 10 s: context switches", program.idleSwitches,
        baseline.idleSwitches);
    std::printf("fastest and slowest first frame (ms): program %.1f..%.1f, baseline %.1f..%.1f\n",
        *std::min_element(program.frameMs.begin(), program.frameMs.end()),
        *std::max_element(program.frameMs.begin(), program.frameMs.end()),
        *std::min_element(baseline.frameMs.begin(), baseline.frameMs.end()),
        *std::max_element(baseline.frameMs.begin(), baseline.frameMs.end()));
    return 0;
}
