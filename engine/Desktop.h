#pragma once
// What the game asks of the system it runs on besides drawing and sound: opening an address in the
// system's browser and posting desktop notifications. The window front end stands behind both; a
// run without one (headless, tests) has neither, and the engine writes a log line instead.
#include <string>

#include "engine/Sprite.h"

namespace engine {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Opens the address with the system's handler; false (with `error` set) when it could not.
    virtual bool openUrl(const std::string& url, std::string& error) = 0;
};

// The front end's watch screen: the game hands it a recorded run's log (bytes as fetched or read),
// or the text that says why none could be had; it plays the run, or shows the text, on the frame
// loop after the current frame.
class RunViewer {
  public:
    virtual ~RunViewer() = default;
    virtual void watchRun(std::string logBytes) = 0;
    virtual void showWatchProblem(const std::string& message) = 0;
    // The player's own last finished run, from the run logs the game keeps.
    virtual void watchLastRun() = 0;
};

// One notification as the system shows it.
struct NotificationContent {
    std::string title;
    std::string text;
    Color iconColor{1, 1, 1, 1};
    std::string smallIcon;  // the kind of the small icon ("message")
    std::string largeIcon;  // the large icon ("app": the application's icon)
    bool sound = true;
    bool vibration = true;
    bool light = true;
};

class NotificationService {
  public:
    virtual ~NotificationService() = default;
    // Whether a notification service can be reached now.
    virtual bool available() = 0;
    // Shows the notification now; false (with `error` set) when the service did not take it.
    virtual bool post(const NotificationContent& content, std::string& error) = 0;
    // Asks the system for the permission to post; desktops grant it without asking.
    virtual void requestPermission() {}
};

}  // namespace engine
