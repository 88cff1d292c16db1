// The test's own headless GNOME Shell, and the check that a window's image is
// whole in a screenshot.
#include "gnome_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "piped.h"
#include "process.h"

namespace {

const int kWaitSeconds = 60;

// Packed RGB rows of a PNG file; empty when it cannot be read. `opaque`,
// when given, gets the smallest rectangle that holds every fully opaque
// pixel (x, y, width, height): the window without the shadows drawn around
// it.
std::vector<unsigned char> Rgb(const std::string &path, int *width, int *height, int opaque[4] = nullptr)
{
    std::vector<unsigned char> rgb;
    GError *error = nullptr;
    GdkPixbuf *image = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (image == nullptr) {
        g_clear_error(&error);
        return rgb;
    }
    *width = gdk_pixbuf_get_width(image);
    *height = gdk_pixbuf_get_height(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const unsigned char *pixels = gdk_pixbuf_read_pixels(image);
    int left = *width, top = *height, right = -1, bottom = -1;
    if (gdk_pixbuf_get_bits_per_sample(image) == 8 && channels >= 3) {
        rgb.reserve(static_cast<size_t>(*width) * *height * 3);
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                const unsigned char *p = pixels + y * stride + x * channels;
                rgb.insert(rgb.end(), p, p + 3);
                if (channels == 3 || p[3] == 255) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
    }
    if (opaque != nullptr) {
        opaque[0] = left;
        opaque[1] = top;
        opaque[2] = right - left + 1;
        opaque[3] = bottom - top + 1;
    }
    g_object_unref(image);
    return rgb;
}

} // namespace

GnomeShell::GnomeShell()
{
    runtime_ = MakeTempDir("gnome-runtime"); // mkdtemp: 0700, as a runtime directory must be
    // The shell runs as an ordinary user. As root it runs in a user
    // namespace of its own where it is one, with its buses: only a client in
    // a namespace of the same mapping passes their check of who it is, so
    // the driver that calls them runs there too. The buses drop a client
    // whose user the password database does not know: that user is nobody,
    // which every Debian system has, and not one only some machines have.
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        const struct passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            ADD_FAILURE() << "no user nobody in the password database";
            return;
        }
        argv = {UNSHARE, "--user", "--map-user=" + std::to_string(nobody->pw_uid),
                "--map-group=" + std::to_string(nobody->pw_gid)};
    }
    argv.insert(argv.end(), {PYTHON3, GNOME_SHELL_PY, GNOME_SHELL, DBUS_DAEMON, runtime_, "1280x800"});
    pid_ = SpawnPiped(argv, {}, runtime_ + "/driver.log", &in_, &out_);
    char line[256] = "";
    if (pid_ < 0 || in_ == nullptr || out_ == nullptr || fgets(line, sizeof line, out_) == nullptr ||
        strncmp(line, "ready wayland-", 14) != 0) {
        ADD_FAILURE() << "GNOME Shell did not start: " << line << ReadFile(runtime_ + "/driver.log") << "\n"
                      << ReadFile(runtime_ + "/gnome-shell.log");
        return;
    }
    display_ = std::string(line + 6, strcspn(line + 6, "\n"));
    ready_ = true;
}

GnomeShell::~GnomeShell()
{
    if (in_ != nullptr)
        fclose(in_); // the end of its input: the driver ends the shell and the buses
    if (pid_ > 0)
        WaitProcess(pid_, 30);
    if (out_ != nullptr)
        fclose(out_);
}

std::map<std::string, std::string> GnomeShell::ClientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", display_}};
}

bool GnomeShell::Request(const std::string &line, std::vector<std::string> *answer)
{
    if (!ready_) {
        ADD_FAILURE() << "no shell for '" << line << "'";
        return false;
    }
    fprintf(in_, "%s\n", line.c_str());
    fflush(in_);
    char reply[4096];
    while (fgets(reply, sizeof reply, out_) != nullptr) {
        const std::string text(reply, strcspn(reply, "\n"));
        if (text == "ok")
            return true;
        if (text.rfind("error ", 0) == 0) {
            ADD_FAILURE() << line << ": " << text;
            return false;
        }
        if (answer != nullptr)
            answer->push_back(text);
    }
    ADD_FAILURE() << "the driver ended at '" << line << "':\n" << ReadFile(runtime_ + "/driver.log");
    ready_ = false;
    return false;
}

std::vector<GnomeShell::Window> GnomeShell::Windows()
{
    std::vector<std::string> lines;
    std::vector<Window> windows;
    if (!Request("windows", &lines))
        return windows;
    last_.clear();
    for (const auto &line : lines) {
        last_ += line + "\n";
        std::istringstream fields(line);
        Window w;
        std::string focused, hidden, width, height;
        std::getline(fields, focused, '\t');
        std::getline(fields, hidden, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, height, '\t');
        std::getline(fields, w.title);
        w.focused = focused == "1";
        w.hidden = hidden == "1";
        w.width = atoi(width.c_str());
        w.height = atoi(height.c_str());
        windows.push_back(w);
    }
    return windows;
}

bool GnomeShell::WaitFor(const std::function<bool(const std::vector<Window> &)> &holds)
{
    for (int i = 0; i < kWaitSeconds * 10 && ready_; ++i) {
        if (holds(Windows()))
            return true;
        usleep(100000);
    }
    return false;
}

void GnomeShell::Type(const std::string &text)
{
    Request("type " + text);
}

void GnomeShell::Key(const std::string &key)
{
    Request("key " + key);
}

bool GnomeShell::Screenshot(const std::string &path)
{
    return Request("shot " + path);
}

bool GnomeShell::ScreenshotWindow(const std::string &path)
{
    return Request("shotwindow " + path);
}

bool ShownWhole(const std::string &screenPng, const std::string &windowPng, int margin, int *x, int *y,
                int *width, int *height, std::string *why)
{
    int sw = 0, sh = 0, ww = 0, wh = 0, opaque[4] = {0, 0, 0, 0};
    const std::vector<unsigned char> screen = Rgb(screenPng, &sw, &sh);
    const std::vector<unsigned char> window = Rgb(windowPng, &ww, &wh, opaque);
    const int ix = opaque[0] + margin, iy = opaque[1] + margin;
    const int iw = opaque[2] - 2 * margin, ih = opaque[3] - 2 * margin;
    if (screen.empty() || window.empty() || iw <= 0 || ih <= 0 || iw > sw || ih > sh) {
        *why = "screen " + std::to_string(sw) + "x" + std::to_string(sh) + ", window " + std::to_string(ww) + "x" +
               std::to_string(wh) + ", opaque " + std::to_string(opaque[2]) + "x" + std::to_string(opaque[3]);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(iw) * 3;
    auto inner = [&](int row) { return &window[(static_cast<size_t>(iy + row) * ww + ix) * 3]; };
    for (int top = 0; top + ih <= sh; ++top) {
        const unsigned char *line = &screen[static_cast<size_t>(top) * sw * 3];
        const size_t lineBytes = static_cast<size_t>(sw) * 3;
        for (size_t from = 0; from + rowBytes <= lineBytes;) {
            const void *hit = memmem(line + from, lineBytes - from, inner(0), rowBytes);
            if (hit == nullptr)
                break;
            const size_t at = static_cast<const unsigned char *>(hit) - line;
            from = at + 1;
            if (at % 3 != 0)
                continue;
            const int left = static_cast<int>(at / 3);
            bool all = true;
            for (int row = 1; row < ih && all; ++row)
                all = memcmp(&screen[(static_cast<size_t>(top + row) * sw + left) * 3], inner(row), rowBytes) == 0;
            if (all) {
                *x = left - margin;
                *y = top - margin;
                *width = iw + 2 * margin;
                *height = ih + 2 * margin;
                return true;
            }
        }
    }
    *why = "the window's image is nowhere whole on the screen";
    return false;
}
