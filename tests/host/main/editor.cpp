// qzhost editor: the plug-in's editor opened as a host opens it, with the drum test signal
// running through the processor in real time so that the meters move; optionally a PNG of the
// page when it closes.

#include "commands.h"

#include "drum_signal.h"
#include "editor_platform.h"
#include "main_loop.h"
#include "offline_render.h"
#include "plug_frame.h"
#include "plugin_instance.h"
#include "temporary_profile.h"

#include "sdk/vst3/iplugview.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace qzhost {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32 kBlock = 256; // about 5 ms at 48 kHz, as a host's audio callback

// A fresh user profile for the run (unless the user's own is wanted), the update check off.
class EditorProfile {
public:
    // With the user's own profile, folder stays empty, and that is also the sign for the
    // destructor to delete nothing.
    explicit EditorProfile(bool useOwn)
    {
        if (useOwn)
            return;
        std::random_device random;
        // The random suffix keeps runs at the same time out of each other's folders.
        folder = fs::temp_directory_path() / ("qzhost-editor-" + std::to_string(random()));
        std::error_code error;
        fs::create_directories(folder / "Documents" / "VarnossQZ", error);
        // The unnamed stream closes at the end of the statement, so the settings are on disk
        // before the module is loaded.
        std::ofstream(folder / "Documents" / "VarnossQZ" / "update-settings.txt")
            << "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n";
        writeEnvironment("HOME", folder.string());
        writeEnvironment("USERPROFILE", folder.string());
        writeEnvironment("XDG_CACHE_HOME", (folder / ".cache").string());
    }
    ~EditorProfile()
    {
        // The error code form keeps a file still in use from throwing out of the destructor.
        std::error_code error;
        if (!folder.empty())
            fs::remove_all(folder, error);
    }

private:
    fs::path folder;
};

// The drum signal, looped, through the processor in blocks paced like a host's audio thread.
class AudioThread {
public:
    explicit AudioThread(PluginInstance& instance) : instance(instance), signal(drumSignal())
    {
        // Started in the body, when all members are initialized: run() reads signal and stop at
        // once.
        worker = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        // The thread sees the flag after its current block and sleep. Once join returns, nothing
        // calls process() any more, so the instance may be deactivated.
        stop = true;
        worker.join();
    }

private:
    void run()
    {
        AudioBuffers buffers(2, kBlock);
        const auto period = std::chrono::duration<double>(double(kBlock) / kDrumRate);
        // Deadlines are counted from the start and not from the end of each sleep, so late
        // wake-ups do not add up; after a slow block the next ones follow at once until the pace
        // is met. One block lasts 256 / 48000 s, about 5.33 ms.
        auto due = Clock::now();
        std::size_t position = 0;
        const std::size_t length = signal[0].size();
        while (!stop) {
            for (int32 c = 0; c < 2; ++c)
                for (int32 i = 0; i < kBlock; ++i)
                    buffers.in(c)[i] = signal[std::size_t(c)][(position + std::size_t(i)) % length];
            // The loop need not end on a block edge: 100800 frames are 393.75 blocks, so the last
            // block of the first pass takes 192 frames from the end and 64 from the start.
            position = (position + kBlock) % length;
            instance.process(buffers, kBlock);
            due += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
    }

    PluginInstance& instance;
    std::vector<std::vector<float>> signal;
    std::atomic<bool> stop{false};
    std::thread worker;
};

int fail(const std::string& text)
{
    std::fprintf(stderr, "qzhost: %s\n", text.c_str());
    return 1;
}

} // namespace

// Returns 2 for a malformed setting and 1 for other failures. The settings and ranges are checked
// first, before a profile, module or window exists.
int runEditor(const std::string& bundle, const EditorOptions& options)
{
    std::vector<std::pair<ParamID, ParamValue>> settings;
    for (const std::string& text : options.settings) {
        std::pair<ParamID, ParamValue> setting;
        if (!parseSetting(text, setting)) {
            std::fprintf(stderr, "qzhost: \"%s\" is not id=value with a normalized value 0..1\n", text.c_str());
            return 2;
        }
        settings.push_back(setting);
    }
    // Written as negated comparisons so that NaN, which strtod accepts, is refused too.
    if (!(options.seconds >= 0) || !(options.scale > 0))
        return fail("--seconds must be 0 or more and --scale above 0");

    // Must come before the module is loaded, so that the plug-in's code finds the replaced
    // environment from its start. Declared first, it is also destroyed last, after the instance
    // and module are gone.
    EditorProfile profile(options.userHome);
    std::string screenshot;
    if (!options.screenshot.empty()) {
        // An absolute path does not depend on the working directory of whoever writes the file.
        screenshot = fs::absolute(options.screenshot).string();
        std::error_code error;
        // An old file of that name would otherwise pass the check at the end as this run's
        // screenshot.
        fs::remove(screenshot, error);
        // The Linux browser saves the page there as it closes.
        writeEnvironment("QZ_EDITOR_SCREENSHOT", screenshot);
    }

    std::string error;
    auto module = Module::load(bundle, error);
    if (!module)
        return fail(error);
    auto instance = PluginInstance::create(*module, HostOptions{}, error);
    if (!instance)
        return fail(error);
    if (!instance->setup(kDrumRate, kBlock, 2) || !instance->activate())
        return fail("the processor refused the set-up");
    // Applied before the audio thread starts, while this is the only thread using the instance.
    for (const auto& [id, value] : settings)
        instance->setParameter(id, value);
    instance->flush();

    int result = 0;
    {
        // The inner scope ends the audio thread before deactivate() below; the early return for a
        // missing view stops it as well.
        AudioThread audio(*instance);
        IPtr<IPlugView> view = owned(instance->controller()->createView("editor"));
        if (!view)
            return fail("the plug-in offers no editor");
        IPtr<PlugFrame> frame = owned(new PlugFrame);
        view->setFrame(frame.get());
        if (options.scale != 1.0)
            if (auto scaling = queryInterfaceOf<IPlugViewContentScaleSupport>(view.get()))
                scaling->setContentScaleFactor(float(options.scale));
        // Asked after the scale is set, as a view may take the scale into its size.
        ViewRect rect;
        view->getSize(&rect);
        EditorWindow window = openEditorWindow(rect.getWidth(), rect.getHeight());
        // attached() is called only for a supported window type, and removed() only after a
        // successful attach.
        if (view->isPlatformTypeSupported(window.platformType) != kResultTrue ||
            view->attached(window.handle, window.platformType) != kResultOk) {
            result = fail("the editor did not attach");
        } else {
            std::printf("editor open, %d by %d, for %.1f s\n", int(rect.getWidth()), int(rect.getHeight()),
                        options.seconds);
            const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(options.seconds));
            // The plug-in's main-thread work is done here, with a short sleep between turns to
            // spare the processor. With 0 seconds the editor is attached and closed again without
            // a turn.
            while (Clock::now() < end) {
                instance->pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            view->removed();
        }
        // The order matters: the view first lets go of the frame, then is released, and only then
        // does its parent window close.
        view->setFrame(nullptr);
        view.reset();
        closeEditorWindow(window);
    }
    instance->deactivate();

    // Checked only now because the page is saved as the editor closes. A missing or empty file
    // makes the run fail.
    if (result == 0 && !screenshot.empty()) {
        std::error_code sizeError;
        if (!fs::exists(screenshot) || fs::file_size(screenshot, sizeError) == 0)
            return fail("no screenshot was taken (" + screenshot + ")");
        std::printf("screenshot %s\n", screenshot.c_str());
    }
    return result;
}

} // namespace qzhost
