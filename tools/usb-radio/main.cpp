// quorvane-usb-radio: runs a command with emulated USB radios on an umockdev test bed, so libusb
// and the program's USB layer run unchanged against a radio made from a simulated radio image.
#include "EmulatedUsbRadio.h"
#include "RadioBus.h"

#include <umockdev.h>

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <linux/capability.h>

extern char** environ;

namespace {

constexpr int kUsage = 2;
constexpr const char* kPreload = "libumockdev-preload.so.0";

int Usage(const char* message) {
    if (message)
        std::fprintf(stderr, "quorvane-usb-radio: %s\n", message);
    std::fputs(
        "usage: quorvane-usb-radio IMAGE_DIR [--radio IMAGE_DIR]... [options] -- COMMAND "
        "[ARGS...]\n"
        "Runs COMMAND with emulated USB radios answering from simulated radio images (the\n"
        "first IMAGE_DIR, then one more for each --radio, on ports 1, 2, ...), and exits with\n"
        "COMMAND's status. Each image's transferDelayUs holds for its own radio. The faults\n"
        "below are the first radio's. Options:\n"
        "  --unplug-after N   the radio is pulled out when control transfer N+1 arrives\n"
        "  --stall-after N    control transfer N (from 1) stalls\n"
        "  --busy             another program holds the radio's DFU interface\n"
        "  --no-permission    the device node cannot be opened (EACCES)\n"
        "  --unconfigured     no active configuration when plugged in\n"
        "  --runtime-mode     the interface speaks DFU run-time protocol, not DFU mode; it\n"
        "                     takes DETACH and comes back in DFU mode\n"
        "  --second-configuration  the DFU interface is in the second configuration\n"
        "  --one-setting      the DFU interface has alternate setting 0 only\n"
        "  --lenient          the earlier answers instead of a strict DFU 1.1 / DfuSe device:\n"
        "                     idle at once after every transfer, no string descriptors, and\n"
        "                     a run-time interface in two settings that stalls DETACH\n"
        "  --radio IMAGE_DIR  one more radio on the bus (--second is another spelling)\n"
        "  --arrive-after MS  the radio named last (the first before any --radio) is plugged\n"
        "                     in MS milliseconds after COMMAND starts\n"
        "  --control FIFO     read \"plug N\" and \"unplug N\" lines (N from 1) from FIFO, made\n"
        "                     when missing; COMMAND finds it in QUORVANE_USB_RADIO_CONTROL\n"
        "  --stats FILE       write the control transfers each radio served to FILE at the end\n"
        "SIGUSR1 plugs a pulled-out radio back in, SIGUSR2 writes the --stats file now; COMMAND\n"
        "finds this program's process id in QUORVANE_USB_RADIO_PID.\n",
        stderr);
    return kUsage;
}

bool ParseCount(const char* text, uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno || !end || *end || end == text || text[0] == '-')
        return false;
    value = n;
    return true;
}

bool LoadImage(const char* dir, SimRadioImage& image) {
    QString error;
    if (SimRadioImage::Load(QString::fromLocal8Bit(dir), image, &error))
        return true;
    std::fprintf(stderr, "quorvane-usb-radio: %s: %s\n", dir, error.toLocal8Bit().constData());
    return false;
}

// Root passes every permission check, so without the udev rule's access a root test would
// still open the node: the command runs without the capabilities that override file modes.
bool DropFileOverrides() {
    if (geteuid() != 0)
        return true;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return false;
    }
    return true;
}

void WriteStats(const char* file, const std::vector<std::unique_ptr<EmulatedUsbRadio>>& radios) {
    // Whole or not at all: a reader waiting for the file never sees half of it.
    const std::string partial = std::string(file) + ".part";
    {
        std::ofstream out(partial);
        for (size_t i = 0; i < radios.size(); ++i) {
            const UsbRadioCounts c = radios[i]->Counts();
            out << "radio " << i + 1 << " transfers " << c.transfers << " download " << c.download
                << " upload " << c.upload << " get_status " << c.getStatus << " clear_status "
                << c.clearStatus << " abort " << c.abort << " other " << c.other << " stalls "
                << c.stalls << " recoveries " << c.recoveries << " detach " << c.detach << '\n';
        }
    }
    std::rename(partial.c_str(), file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-')
        return Usage(argc < 2 ? nullptr : "the first argument is the radio image directory");
    // The test bed's own calls into libudev (the hotplug events it sends) must see its sysfs,
    // as the command's do: this program runs under the preload library too.
    const char* preloaded = std::getenv("LD_PRELOAD");
    if (!preloaded || !std::strstr(preloaded, kPreload)) {
        const std::string preload =
            std::string(kPreload) + (preloaded && *preloaded ? ":" + std::string(preloaded) : "");
        setenv("LD_PRELOAD", preload.c_str(), 1);
        unsetenv("UMOCKDEV_DIR");
        // A sanitizer build's runtime is then no longer the first library; it is told that this
        // is meant (the command started below inherits it).
        const char* asan = std::getenv("ASAN_OPTIONS");
        if (!asan || !std::strstr(asan, "verify_asan_link_order"))
            setenv("ASAN_OPTIONS",
                   (std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                    "verify_asan_link_order=0")
                       .c_str(),
                   1);
        execv("/proc/self/exe", argv);
        std::perror("quorvane-usb-radio: cannot run again under the preload library");
        return 1;
    }
    std::vector<const char*> imageDirs = {argv[1]};
    std::vector<uint64_t> arriveAfter = {0};
    const char* statsFile = nullptr;
    const char* controlFifo = nullptr;
    UsbRadioFaults faults;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--unplug-after" && hasValue) {
            if (!ParseCount(argv[++i], faults.unplugAfter))
                return Usage("--unplug-after takes a count");
        } else if (a == "--stall-after" && hasValue) {
            if (!ParseCount(argv[++i], faults.stallAfter) || faults.stallAfter == 0)
                return Usage("--stall-after takes a transfer number from 1");
        } else if ((a == "--radio" || a == "--second") && hasValue) {
            imageDirs.push_back(argv[++i]);
            arriveAfter.push_back(0);
        } else if (a == "--arrive-after" && hasValue) {
            if (!ParseCount(argv[++i], arriveAfter.back()))
                return Usage("--arrive-after takes milliseconds");
        } else if (a == "--control" && hasValue) {
            controlFifo = argv[++i];
        } else if (a == "--stats" && hasValue) {
            statsFile = argv[++i];
        } else if (a == "--busy") {
            faults.busy = true;
        } else if (a == "--no-permission") {
            faults.noPermission = true;
        } else if (a == "--unconfigured") {
            faults.unconfigured = true;
        } else if (a == "--runtime-mode") {
            faults.runtimeMode = true;
        } else if (a == "--second-configuration") {
            faults.secondConfiguration = true;
        } else if (a == "--one-setting") {
            faults.oneSetting = true;
        } else if (a == "--lenient") {
            faults.lenient = true;
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }
    if (i + 1 >= argc)
        return Usage("no command given after --");
    char** command = argv + i + 1;

    std::vector<SimRadioImage> images(imageDirs.size());
    for (size_t r = 0; r < imageDirs.size(); ++r) {
        if (!LoadImage(imageDirs[r], images[r]))
            return 1;
    }

    // Signals are taken from a descriptor, so the test bed's thread never runs a handler.
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, s);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &handled, &previous);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);

    UMockdevTestbed* testbed = umockdev_testbed_new();
    RadioBus bus(testbed);
    UsbRadioFaults plain;
    plain.lenient = faults.lenient; // the bus answers one way
    for (size_t r = 0; r < images.size(); ++r)
        bus.Add(std::move(images[r]), r == 0 ? faults : plain,
                std::chrono::milliseconds(arriveAfter[r]));
    std::vector<std::unique_ptr<EmulatedUsbRadio>>& radios = bus.Radios();
    // A radio that detached itself is plugged in again from this thread, which the handler
    // thread wakes.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (auto& radio : radios) {
        radio->SetReenumerationNotice([wakeFd] {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
        });
    }
    std::string busError;
    if ((controlFifo && !bus.OpenControl(controlFifo, &busError)) || !bus.Start(&busError)) {
        std::fprintf(stderr, "quorvane-usb-radio: %s\n", busError.c_str());
        g_object_unref(testbed);
        return 1;
    }

    // The command's environment, built before fork: only exec may follow it in the child.
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("UMOCKDEV_DIR=", 0) != 0 &&
            entry.rfind("QUORVANE_USB_RADIO_PID=", 0) != 0 &&
            entry.rfind("QUORVANE_USB_RADIO_CONTROL=", 0) != 0)
            env.push_back(entry); // LD_PRELOAD with the preload library, as this program has it
    }
    env.push_back(std::string("UMOCKDEV_DIR=") + root);
    env.push_back("QUORVANE_USB_RADIO_PID=" + std::to_string(getpid()));
    if (controlFifo)
        env.push_back(std::string("QUORVANE_USB_RADIO_CONTROL=") + controlFifo);
    g_free(root);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (faults.noPermission && !DropFileOverrides()) {
            const char message[] = "quorvane-usb-radio: cannot drop the file capabilities\n";
            [[maybe_unused]] const ssize_t n = write(2, message, sizeof message - 1);
            _exit(125);
        }
        execvpe(command[0], command, envp.data());
        const int error = errno;
        std::fprintf(stderr, "quorvane-usb-radio: %s: %s\n", command[0], std::strerror(error));
        _exit(error == ENOENT ? 127 : 126);
    }
    if (child < 0) {
        std::perror("quorvane-usb-radio: fork");
        return 1;
    }

    int status = 0;
    for (;;) {
        pollfd fds[3] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {bus.ControlFd(), POLLIN, 0}};
        if (poll(fds, bus.ControlFd() >= 0 ? 3 : 2, bus.MillisecondsToNextArrival()) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bus.PlugArrivals();
        if (fds[2].revents & POLLIN)
            bus.ReadControl();
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
            // Back on the bus a moment later, as a radio that restarts in its other mode.
            usleep(20 * 1000);
            for (auto& radio : radios) {
                std::string error;
                if (!radio->Reenumerate(&error))
                    std::fprintf(stderr, "quorvane-usb-radio: %s\n", error.c_str());
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != ssize_t(sizeof info)) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (info.ssi_signo == SIGCHLD) {
            if (waitpid(child, &status, WNOHANG) == child)
                break;
        } else if (info.ssi_signo == SIGUSR2) {
            if (statsFile)
                WriteStats(statsFile, radios);
        } else if (info.ssi_signo == SIGUSR1) {
            for (auto& radio : radios) {
                std::string error;
                if (!radio->Replug(&error))
                    std::fprintf(stderr, "quorvane-usb-radio: %s\n", error.c_str());
            }
        } else {
            kill(child, int(info.ssi_signo)); // the command decides how to end
        }
    }
    if (statsFile)
        WriteStats(statsFile, radios);
    radios.clear();
    g_object_unref(testbed);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
