#pragma once
// The desktop window behind one small seam. Start-up describes the window it
// wants and gets a handle back; only the backend (gtk_window.cpp: GTK 3 and
// WebKitGTK 4.1) names toolkit types, so a second desktop backend plugs in
// here without app/ or the services changing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl::window {

inline constexpr const char* kAppOrigin = "app://localhost";

// One file of the page's own origin (app://localhost/<path>).
struct PageFile {
    std::string_view bytes;
    std::string_view mime;
};

struct WindowSetup {
    std::string title;
    // Sent with every file of the page's origin.
    std::string csp;
    // Run in the page before its own scripts, in this order.
    std::vector<std::string> boot_scripts;
    // The page's files by path; nothing answers a real 404.
    std::function<std::optional<PageFile>(std::string_view path)> file;
    // One bridge call (the page's JSON text); `answer` takes the reply
    // envelope and must be called on the main thread.
    std::function<void(const char* call, std::function<void(const std::string& envelope)> answer)> bridge;
    // A link the page tried to open: links never open inside the window.
    std::function<void(const std::string& url)> open_link;
    // When the user asks to close the window: true keeps it open, for the
    // page to ask the owner first. Without one the window closes.
    std::function<bool()> close_requested;
    // When the window has closed.
    std::function<void()> closed;
    bool mock_capture = false;  // the webview's mock microphone and camera
    bool devtools = false;
    bool console_to_stdout = false;
};

// What the toolkit reads from the environment when it starts, settled for
// this machine; call before any thread starts (it sets the environment).
void prepare_toolkit();

// The toolkit's start: false when there is no display to open a window on.
bool init_toolkit(int* argc, char*** argv);

// A handle on the main window; copies name the same window. Empty until
// open() has made one, and shown() turns false once the user has closed it.
class Window {
public:
    struct Native;  // the backend's objects

    Window() = default;
    explicit Window(std::shared_ptr<Native> native) : native_(std::move(native)) {}

    bool shown() const;
    Native* native() const { return native_.get(); }

private:
    std::shared_ptr<Native> native_;
};

// Creates the main window on its entry page. Requires init_toolkit to have
// succeeded. `before_show` runs after the page has started loading and
// before the window is shown; what it throws leaves the window unshown.
// The toolkit owns the window from then on: it lives until it is closed,
// whatever becomes of the handle.
Window open(WindowSetup setup, const std::function<void()>& before_show = {});

// Modal dialogs over `parent`, which must be shown.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};
// The chosen path, or nothing when the user cancelled.
std::optional<std::string> choose_file(const Window& parent, bool save, const std::string& title,
                                       const std::vector<FileFilter>& filters,
                                       const std::optional<std::string>& default_path);
enum class MessageKind { Info, Warning, Error };
void message_box(const Window& parent, MessageKind kind, const std::string& title, const std::string& message);

}  // namespace hl::window
