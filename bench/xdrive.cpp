// Starts a desktop program on an X display (Xvfb) and reports, as it runs,
// what a user at that display would see, timed from the launch:
//
//   xdrive [--trace] [--wrapped] [--log FILE] -- PROGRAM ARGS...
//
// With --wrapped, PROGRAM is a wrapper that runs the program as its one child
// (GNU time -v): rest, memory and quit then look at and end that child, and
// the wrapper ends by itself after it (writing its own report).
//
// Lines on standard output (MS: milliseconds since the launch, 3 decimals):
//   launched PID
//   mapped MS WINDOW NAME        a top-level window appeared (override-redirect
//                                windows such as menus and tooltips are left out)
//   painted MS WINDOW NAME       the first drawing into it reached the screen
//                                (the X server's damage report)
//   trace WHAT MS ...            with --trace: a progress line the program wrote
//                                (QV_BENCH_TRACE, see app/QVBenchTrace.h)
//   exited STATUS                the program ended
// Commands on standard input, one a line, each answered by one line:
//   key KEYS      presses and releases KEYS in the focused window ("ctrl+s",
//                 "Next", "a") through the XTest extension -> "sent MS" (the
//                 moment before the first press)
//   focus [WINDOW]  gives the input focus to the window (default: the last
//                 painted) -> "focused WINDOW"
//   click WINDOW FX FY  clicks the first button at that fraction of the
//                 window's width and height -> "sent MS"
//   rest [S]      waits until the program rests: under 2 % of a core over a
//                 whole second (at most S seconds, default 300)
//                 -> "rest MS RSS_KB" or "busy MS RSS_KB" when it never did
//   memory        -> "memory RSS_KB PEAK_KB" (VmRSS, VmHWM)
//   frames [WINDOW]  from now on keeps what the window shows after each
//                 drawing (at most one look every 30 ms) -> "frames WINDOW"
//   complete      compares every look kept with what the window shows now
//                 -> "complete MS LOOKS": MS is the first look from which on
//                 the window showed what it shows now, up to thin bands (a
//                 status line, a progress or scroll bar: no square of 64 x 64
//                 pixels differs), "complete none LOOKS" when none did. Over
//                 a program at rest, the first complete visible screen: every
//                 picture it shows drawn, whichever program it is.
//   quit          ends the program (SIGTERM, then SIGKILL) -> "exited STATUS"
// The program's standard output and error go to FILE (default /dev/null).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point gLaunch;
pid_t gChild = -1;
Display* gDisplay = nullptr;
int gDamageEvent = 0;
Window gLastPainted = 0;
bool gWrapped = false;

double Ms(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - gLaunch).count();
}
double MsNow() { return Ms(Clock::now()); }

void Say(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

std::string Fixed(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string WindowName(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(gDisplay, "_NET_WM_NAME", False);
    std::string name;
    if (XGetWindowProperty(gDisplay, window, netName, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(gDisplay, window, &plain) && plain) name = plain;
        if (plain) XFree(plain);
    }
    for (char& c : name)
        if (c == '\n') c = ' ';
    return name.empty() ? "-" : name;
}

// Top-level windows of the display: a damage report each, dropped after
// the first report.
struct Watched {
    Damage damage = 0;
    bool mapped = false;
    bool painted = false;
};
std::map<Window, Watched> gWindows;

void Watch(Window window) {
    XWindowAttributes attributes;
    // Input-only windows are never drawn; menus and tooltips are not the program's windows.
    if (!XGetWindowAttributes(gDisplay, window, &attributes) || attributes.override_redirect ||
        attributes.c_class != InputOutput)
        return;
    Watched& watched = gWindows[window];
    if (!watched.damage) watched.damage = XDamageCreate(gDisplay, window, XDamageReportNonEmpty);
}

// ---- looks at a window -----------------------------------------------------
// What a window shows, kept as one hash per tile of 16 x 16 pixels: enough to
// tell where two looks differ, and small enough to keep every look.
constexpr int kTile = 16;
// A square of this many tiles (64 x 64 pixels) differing is a picture not
// yet drawn; bars are thinner than it however they fall on the tiles.
constexpr int kSquareTiles = 4;
constexpr auto kLookInterval = std::chrono::milliseconds(30);

struct Look {
    double ms = 0;
    int width = 0;
    int height = 0;
    std::vector<uint64_t> tiles;
};

struct Looking {
    Window window = 0;
    bool dirty = false;
    Clock::time_point last{};
    std::vector<Look> looks;
} gLooking;

std::optional<Look> TakeLook(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(gDisplay, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    // Only the part on the screen can be read: a window reaching past its
    // edge is read up to it.
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(gDisplay, window, DefaultRootWindow(gDisplay), 0, 0, &rootX, &rootY,
                               &child))
        return std::nullopt;
    const int screenWidth = DisplayWidth(gDisplay, DefaultScreen(gDisplay));
    const int screenHeight = DisplayHeight(gDisplay, DefaultScreen(gDisplay));
    const int left = std::max(0, -rootX);
    const int top = std::max(0, -rootY);
    const int width = std::min(attributes.width, screenWidth - rootX) - left;
    const int height = std::min(attributes.height, screenHeight - rootY) - top;
    if (width <= 0 || height <= 0) return std::nullopt;
    XImage* image = XGetImage(gDisplay, window, left, top, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Look look;
    look.ms = MsNow();
    look.width = width;
    look.height = height;
    const int across = (look.width + kTile - 1) / kTile;
    const int down = (look.height + kTile - 1) / kTile;
    look.tiles.assign(size_t(across) * size_t(down), 1469598103934665603ull);
    const int bytesPerPixel = image->bits_per_pixel / 8;
    for (int y = 0; y < look.height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                          size_t(y) * size_t(image->bytes_per_line);
        uint64_t* tileRow = &look.tiles[size_t(y / kTile) * size_t(across)];
        for (int x = 0; x < look.width; ++x) {
            uint64_t& hash = tileRow[x / kTile];
            for (int b = 0; b < bytesPerPixel; ++b)
                hash = (hash ^ row[x * bytesPerPixel + b]) * 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return look;
}

// Looks at the window when it drew since the last look, no sooner than the
// interval after it.
void LookIfDrawn() {
    if (!gLooking.window || !gLooking.dirty || Clock::now() - gLooking.last < kLookInterval) return;
    gLooking.dirty = false;
    gLooking.last = Clock::now();
    std::optional<Look> look = TakeLook(gLooking.window);
    // A look like the one before adds nothing: the earlier one stands.
    if (!look || (!gLooking.looks.empty() && gLooking.looks.back().tiles == look->tiles &&
                  gLooking.looks.back().width == look->width))
        return;
    gLooking.looks.push_back(std::move(*look));
}

// Whether `look` shows what `final` shows, but for bands thinner than the square.
bool Complete(const Look& look, const Look& final) {
    if (look.width != final.width || look.height != final.height) return false;
    const int across = (final.width + kTile - 1) / kTile;
    const int down = (final.height + kTile - 1) / kTile;
    // The size of the square of differing tiles ending at each tile.
    std::vector<int> square(final.tiles.size(), 0);
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const size_t at = size_t(y) * size_t(across) + size_t(x);
            if (look.tiles[at] == final.tiles[at]) continue;
            const int up = y > 0 ? square[at - size_t(across)] : 0;
            const int left = x > 0 ? square[at - 1] : 0;
            const int diagonal = x > 0 && y > 0 ? square[at - size_t(across) - 1] : 0;
            square[at] = 1 + std::min({up, left, diagonal});
            if (square[at] >= kSquareTiles) return false;
        }
    return true;
}

std::string CompleteAnswer() {
    if (!gLooking.window) return "error no frames asked";
    const std::optional<Look> final = TakeLook(gLooking.window);
    const std::string count = std::to_string(gLooking.looks.size());
    if (!final) return "complete none " + count;
    // The first look from which on every look is complete; none yet below 0.
    double from = -1;
    for (const Look& look : gLooking.looks) {
        if (!Complete(look, *final))
            from = -1;
        else if (from < 0)
            from = look.ms;
    }
    return from >= 0 ? "complete " + Fixed(from) + ' ' + count : "complete none " + count;
}

// A window may go between its event and our request about it: not a failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

void HandleX() {
    while (XPending(gDisplay)) {
        XEvent event;
        XNextEvent(gDisplay, &event);
        const Clock::time_point at = Clock::now();
        if (event.type == CreateNotify &&
            event.xcreatewindow.parent == DefaultRootWindow(gDisplay)) {
            if (!event.xcreatewindow.override_redirect) Watch(event.xcreatewindow.window);
        } else if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(gDisplay)) {
            auto found = gWindows.find(event.xmap.window);
            if (found == gWindows.end() || found->second.mapped) continue;
            found->second.mapped = true;
            Say("mapped " + Fixed(Ms(at)) + ' ' + std::to_string(event.xmap.window) + ' ' +
                WindowName(event.xmap.window));
        } else if (event.type == DestroyNotify) {
            gWindows.erase(event.xdestroywindow.window);
        } else if (event.type == gDamageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            auto found = gWindows.find(damage.drawable);
            if (found == gWindows.end()) continue;
            XDamageSubtract(gDisplay, damage.damage, None, None);
            if (damage.drawable == gLooking.window) gLooking.dirty = true;
            if (found->second.painted || !found->second.mapped) continue;
            found->second.painted = true;
            gLastPainted = damage.drawable;
            Say("painted " + Fixed(Ms(at)) + ' ' + std::to_string(damage.drawable) + ' ' +
                WindowName(damage.drawable));
        }
    }
    LookIfDrawn();
}

// The program measured: the launched one, or the wrapper's child.
pid_t Measured() {
    if (!gWrapped || gChild <= 0) return gChild;
    const std::string id = std::to_string(gChild);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = -1;
    return children >> child ? child : gChild;
}

long Ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::atol(field.c_str());
        if (i == 15) system = std::atol(field.c_str());
    }
    return user + system;
}

long StatusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Reports the program's end once, whoever notices it first.
bool Alive() {
    int status = 0;
    if (gChild > 0 && waitpid(gChild, &status, WNOHANG) == gChild) {
        gChild = -1;
        Say("exited " + std::to_string(status));
    }
    return gChild > 0;
}

// Rest: a sliding second in which the program used under 2 % of a core.
std::string WaitForRest(double limitSeconds) {
    const long hz = sysconf(_SC_CLK_TCK);
    constexpr int kSamplesPerSecond = 10;
    std::vector<std::pair<Clock::time_point, long>> samples;
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(long(limitSeconds * 1000));
    while (Clock::now() < end && Alive()) {
        HandleX();
        samples.emplace_back(Clock::now(), Ticks(Measured()));
        if (samples.size() > size_t(kSamplesPerSecond)) {
            const auto& first = samples[samples.size() - 1 - kSamplesPerSecond];
            const long used = samples.back().second - first.second;
            if (used * 100 < 2 * hz)
                return "rest " + Fixed(Ms(first.first)) + ' ' +
                       std::to_string(StatusKb(Measured(), "VmRSS:"));
        }
        // Looks at the window are taken between the samples too.
        for (int step = 0; step < 5; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kSamplesPerSecond / 5));
            HandleX();
        }
    }
    return "busy " + Fixed(MsNow()) + ' ' + std::to_string(StatusKb(Measured(), "VmRSS:"));
}

bool PressKeys(const std::string& keys) {
    std::vector<KeyCode> codes;
    std::string rest = keys;
    while (!rest.empty()) {
        const size_t plus = rest.find('+', 1);
        std::string name = rest.substr(0, plus);
        rest = plus == std::string::npos ? "" : rest.substr(plus + 1);
        if (name == "ctrl") name = "Control_L";
        if (name == "shift") name = "Shift_L";
        if (name == "alt") name = "Alt_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(gDisplay, sym);
        if (!code) return false;
        codes.push_back(code);
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(gDisplay, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(gDisplay, *it, False, CurrentTime);
    XSync(gDisplay, False);
    return true;
}

std::string EndChild() {
    if (gChild <= 0) return "exited none";
    int status = 0;
    // A wrapper reports once its child ended, and ends by itself.
    const pid_t measured = Measured();
    kill(measured, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(gChild, &status, WNOHANG) == gChild) {
            gChild = -1;
            return "exited " + std::to_string(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(measured, SIGKILL);
    waitpid(gChild, &status, 0);
    gChild = -1;
    return "exited killed";
}

std::string Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb, argument;
    words >> verb >> argument;
    if (verb == "key") {
        const double at = MsNow();
        return PressKeys(argument) ? "sent " + Fixed(at) : "error no key " + argument;
    }
    const Window named = argument.empty() ? 0 : Window(std::strtoul(argument.c_str(), nullptr, 10));
    const Window window = named ? named : gLastPainted;
    if (verb == "focus") {
        if (!window) return "error nothing painted";
        XSetInputFocus(gDisplay, window, RevertToParent, CurrentTime);
        XSync(gDisplay, False);
        return "focused " + std::to_string(window);
    }
    if (verb == "click") {
        double fx = 0.5, fy = 0.5;
        words >> fx >> fy;
        XWindowAttributes attributes;
        int x = 0, y = 0;
        Window child = 0;
        if (!window || !XGetWindowAttributes(gDisplay, window, &attributes) ||
            !XTranslateCoordinates(gDisplay, window, DefaultRootWindow(gDisplay),
                                   int(attributes.width * fx), int(attributes.height * fy), &x, &y,
                                   &child))
            return "error no window " + argument;
        const double at = MsNow();
        XTestFakeMotionEvent(gDisplay, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(gDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(gDisplay, 1, False, CurrentTime);
        XSync(gDisplay, False);
        return "sent " + Fixed(at);
    }
    if (verb == "rest") return WaitForRest(argument.empty() ? 300 : std::atof(argument.c_str()));
    if (verb == "memory")
        return "memory " + std::to_string(StatusKb(Measured(), "VmRSS:")) + ' ' +
               std::to_string(StatusKb(Measured(), "VmHWM:"));
    if (verb == "quit") return EndChild();
    if (verb == "frames") {
        if (!window) return "error nothing painted";
        gLooking = Looking();
        gLooking.window = window;
        gLooking.dirty = true;
        LookIfDrawn();
        return "frames " + std::to_string(window);
    }
    if (verb == "complete") return CompleteAnswer();
    return "error unknown command " + verb;
}

// A trace line "WHAT NS REST" becomes "trace WHAT MS REST".
void Relay(std::string& buffer) {
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
        std::istringstream words(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        std::string what, rest;
        long long ns = 0;
        if (!(words >> what >> ns)) continue;
        std::getline(words, rest);
        const Clock::time_point at{std::chrono::nanoseconds(ns)};
        Say("trace " + what + ' ' + Fixed(Ms(at)) + rest);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool trace = false;
    std::string log = "/dev/null";
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        if (std::strcmp(argv[first], "--trace") == 0) trace = true;
        if (std::strcmp(argv[first], "--wrapped") == 0) gWrapped = true;
        if (std::strcmp(argv[first], "--log") == 0 && first + 1 < argc) log = argv[++first];
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--trace] [--wrapped] [--log FILE] -- PROGRAM ARGS...\n",
                     argv[0]);
        return 2;
    }
    gDisplay = XOpenDisplay(nullptr);
    int damageError = 0, xtest = 0, unused = 0;
    if (!gDisplay || !XDamageQueryExtension(gDisplay, &gDamageEvent, &damageError) ||
        !XTestQueryExtension(gDisplay, &xtest, &unused, &unused, &unused)) {
        std::fprintf(stderr, "no X display with the DAMAGE and XTEST extensions\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXError);
    XSelectInput(gDisplay, DefaultRootWindow(gDisplay), SubstructureNotifyMask);
    XSync(gDisplay, False);

    int pipeEnds[2] = {-1, -1};
    if (trace && pipe(pipeEnds) != 0) return 1;
    gLaunch = Clock::now();
    gChild = fork();
    if (gChild == 0) {
        // A driver that dies takes its program along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (trace) {
            close(pipeEnds[0]);
            setenv("QV_BENCH_TRACE", ("/dev/fd/" + std::to_string(pipeEnds[1])).c_str(), 1);
        }
        execvp(argv[first + 1], argv + first + 1);
        std::perror(argv[first + 1]);
        _exit(127);
    }
    if (trace) close(pipeEnds[1]);
    Say("launched " + std::to_string(gChild));

    std::string traced, typed;
    bool inputOpen = true;
    while (gChild > 0) {
        std::vector<pollfd> fds = {{ConnectionNumber(gDisplay), POLLIN, 0}};
        if (inputOpen) fds.push_back({0, POLLIN, 0});
        if (pipeEnds[0] >= 0) fds.push_back({pipeEnds[0], POLLIN, 0});
        HandleX();
        if (poll(fds.data(), fds.size(), gLooking.dirty ? 10 : 100) < 0) continue;
        HandleX();
        for (const pollfd& fd : fds) {
            if (!(fd.revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            const ssize_t got = read(fd.fd, chunk, sizeof chunk);
            if (fd.fd == pipeEnds[0]) {
                if (got <= 0) {
                    close(pipeEnds[0]);
                    pipeEnds[0] = -1;
                    continue;
                }
                traced.append(chunk, size_t(got));
                Relay(traced);
            } else if (fd.fd == 0) {
                if (got <= 0) {
                    inputOpen = false;
                    continue;
                }
                typed.append(chunk, size_t(got));
                size_t end;
                while ((end = typed.find('\n')) != std::string::npos && gChild > 0) {
                    const std::string line = typed.substr(0, end);
                    typed.erase(0, end + 1);
                    if (!line.empty()) Say(Command(line));
                }
            }
        }
        (void)Alive();
    }
    if (!inputOpen) return 0;
    // Whatever is asked after the end is answered in turn, so no reader waits.
    std::string line;
    char chunk[4096];
    ssize_t got;
    while ((got = read(0, chunk, sizeof chunk)) > 0) {
        typed.append(chunk, size_t(got));
        size_t end;
        while ((end = typed.find('\n')) != std::string::npos) {
            line = typed.substr(0, end);
            typed.erase(0, end + 1);
            if (!line.empty()) Say("exited");
        }
    }
    return 0;
}
