#pragma once
// Whether a key shortcut is choosing a command right now: from the moment a
// menu item's action takes its shortcut until the command it sends has run.
// A handler that reads held keys as a gesture (Control+Shift to skip a
// question) asks here first: a shortcut holds its own keys, which are no
// gesture. A click on a button or a menu item chosen with the mouse is no
// shortcut. User-interface thread only.

class NimbKeyShortcut {
public:
    static bool IsFiring();

    // Marks a shortcut as firing for its scope (scopes nest).
    class Firing {
    public:
        Firing();
        ~Firing();
        Firing(const Firing&) = delete;
        Firing& operator=(const Firing&) = delete;

    private:
        bool iWas;
    };
};
