// How long a user waits for the installer's main window: the process starts, opens the display,
// unpacks the skin, builds the main window from its layout and shows it; the clock stops at the
// window's first paint. It measures copies of itself that it starts, so the time before main
// counts too, and sets the figure against a bare GTK 3 window painting one drawing area of the
// same size, the least any window of ours could cost. Run it on a display, e.g.
// `xvfb-run -a build/bench/first_paint_bench`. A figure to read, not a test: each side is the
// best of a few interleaved runs.
#include <errno.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/gtk_host.h"
#include "ui/sequence_control_factory.h"
#include "ui/skin_archive.h"
#include "ui/skin_frame.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The launching copy passes the monotonic clock's reading just before it started this one:
// /proc/self/stat gives the start time only in 10 ms clock ticks, too coarse for this figure.
constexpr char kSpawnedAtVariable[] = "FIRST_PAINT_SPAWNED_AT_NS";
// Where a copy writes its figure (milliseconds from its start to its first paint), and whether it
// is the bare window.
constexpr char kResultFileVariable[] = "FIRST_PAINT_RESULT_FILE";
constexpr char kBareVariable[] = "FIRST_PAINT_BARE";
constexpr int kRunsPerSide = 5;
constexpr int kWindowWidthPx = 600;
constexpr int kWindowHeightPx = 400;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::optional<Clock::time_point> spawnedAt() {
    const char* value = getenv(kSpawnedAtVariable);
    if (value == nullptr) {
        return std::nullopt;
    }
    try {
        return Clock::time_point(std::chrono::nanoseconds(std::stoll(value)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Starts this program again with the stamp, so that everything the kernel and the dynamic
// linker do before main counts; the copy's figure, nothing when it failed.
std::optional<double> runMeasuredCopy(char** argv, bool bare) {
    char resultFile[] = "/tmp/first-paint-XXXXXX";
    const int fd = mkstemp(resultFile);
    if (fd < 0) {
        std::perror("mkstemp");
        return std::nullopt;
    }
    close(fd);
    setenv(kResultFileVariable, resultFile, 1);
    if (bare) {
        setenv(kBareVariable, "1", 1);
    } else {
        unsetenv(kBareVariable);
    }
    const auto stamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    setenv(kSpawnedAtVariable, std::to_string(stamp).c_str(), 1);
    pid_t copy = -1;
    if (posix_spawn(&copy, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        unlink(resultFile);
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(copy, &status, 0) < 0 && errno == EINTR) {
    }
    double figure = 0;
    const bool read = static_cast<bool>(std::ifstream(resultFile) >> figure);
    unlink(resultFile);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
        return std::nullopt;
    }
    return figure;
}

void writeFigure(double milliseconds) {
    if (const char* file = getenv(kResultFileVariable)) {
        std::ofstream(file) << milliseconds;
    }
}

// The comparison: a plain GTK 3 window whose only child is a drawing area of the main window's
// size; the clock stops at its first draw.
int measureBareWindow(Clock::time_point processStart) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "no display: run it under `xvfb-run -a`\n");
        return 1;
    }
    std::optional<Clock::time_point> firstPaint;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, kWindowWidthPx, kWindowHeightPx);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) {
                         cairo_set_source_rgb(cr, 1, 1, 1);
                         cairo_paint(cr);
                         auto* painted = static_cast<std::optional<Clock::time_point>*>(data);
                         if (!*painted) {
                             *painted = Clock::now();
                         }
                         return FALSE;
                     }),
                     &firstPaint);
    gtk_widget_show_all(window);
    while (!firstPaint) {
        g_main_context_iteration(nullptr, TRUE);
    }
    gtk_widget_destroy(window);
    writeFigure(millisecondsBetween(processStart, *firstPaint));
    return 0;
}

// Runs both sides in turn and prints the best of each and their ratio.
int compareWithBareWindow(char** argv) {
    std::optional<double> bestBare;
    std::optional<double> bestInstaller;
    for (int run = 0; run < kRunsPerSide; ++run) {
        const std::optional<double> bare = runMeasuredCopy(argv, true);
        const std::optional<double> installer = runMeasuredCopy(argv, false);
        if (!bare || !installer) {
            return 1;
        }
        bestBare = std::min(bestBare.value_or(*bare), *bare);
        bestInstaller = std::min(bestInstaller.value_or(*installer), *installer);
    }
    std::printf("\nbest of %d, from the process's start to the first paint:\n", kRunsPerSide);
    std::printf("  bare GTK 3 window with one drawing area  %.1f ms\n", *bestBare);
    std::printf("  installer's main window                   %.1f ms\n", *bestInstaller);
    std::printf("  ratio                                     %.2f\n", *bestInstaller / *bestBare);
    return 0;
}

// The main window as the installer makes it: the frame plus the animated controls.
class MainWindow : public CSkinFrame {
public:
    explicit MainWindow(SkinUI::Host& host) : CSkinFrame(host, skinFrameParams(L"MainWnd.xml")) {}

protected:
    std::unique_ptr<SkinUI::Control> createControl(std::wstring_view elementName) override {
        return createSequenceControl(elementName);
    }
};

}  // namespace

int main(int, char** argv) {
    const Clock::time_point start = Clock::now();
    const std::optional<Clock::time_point> processStart = spawnedAt();
    if (!processStart) {
        return compareWithBareWindow(argv);
    }
    if (getenv(kBareVariable) != nullptr) {
        return measureBareWindow(*processStart);
    }

    const std::unique_ptr<SkinUI::GtkHost> host = SkinUI::GtkHost::create();
    if (!host) {
        std::fprintf(stderr, "no display: run it under `xvfb-run -a`\n");
        return 1;
    }
    const Clock::time_point hostReady = Clock::now();
    // The step the first window's createFrame() takes before anything else; done here on its
    // own so that it can be timed, the frame then finds the archive registered.
    if (!ui::prepareSkinArchive()) {
        std::fprintf(stderr, "the program carries no skin archive\n");
        return 1;
    }
    const Clock::time_point decoded = Clock::now();

    std::optional<Clock::time_point> firstPaint;
    {
        MainWindow window(*host);
        if (!window.createFrame()) {
            std::fprintf(stderr, "the main window could not be created\n");
            return 1;
        }
        const Clock::time_point built = Clock::now();
        host->setPaintObserver([&](SkinUI::Window& painted) {
            if (&painted == &window && !firstPaint) {
                firstPaint = Clock::now();
            }
        });
        window.centre();
        window.show();
        host->runLoop([&] { return !firstPaint; });
        host->setPaintObserver(nullptr);

        std::printf("display opened in %.1f ms\n", millisecondsBetween(start, hostReady));
        std::printf("skin archive decoded in %.1f ms\n", millisecondsBetween(hostReady, decoded));
        std::printf("main window built in %.1f ms\n", millisecondsBetween(decoded, built));
    }
    writeFigure(millisecondsBetween(*processStart, *firstPaint));
    std::printf("first paint %.1f ms after start\n", millisecondsBetween(start, *firstPaint));
    std::printf("first paint %.1f ms after the process started (%.1f ms before main)\n",
                millisecondsBetween(*processStart, *firstPaint),
                millisecondsBetween(*processStart, start));
    return 0;
}
