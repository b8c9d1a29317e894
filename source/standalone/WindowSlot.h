#pragma once

// Copies of the application side by side: each holds the first slot no
// other running copy of this user's holds, for as long as it runs, so that
// each can open its window a step away from the others'. A slot is an
// abstract socket's name: the system lets it go with its process, however
// that ends, and no file is left behind.
class WindowSlot
{
public:
    WindowSlot();
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // 0 for the first copy; beyond the slots there are, the last slot's.
    int index() const { return slot; }

private:
    int socket = -1;
    int slot = 0;
};
