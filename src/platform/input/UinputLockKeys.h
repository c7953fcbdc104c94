#pragma once

#include <cstdint>
#include <string>

// Caps Lock, Num Lock and Scroll Lock sent on through a virtual keyboard of the kernel's
// uinput device while the real keyboards are grabbed for a capture, so that the desktop's lock
// state still follows them. Needs /dev/uinput to be writable by the user; without it the lock
// keys are held like every other key while the grab lasts.
namespace korvalis::input {

class UinputLockKeys {
public:
    UinputLockKeys() = default;
    ~UinputLockKeys();
    UinputLockKeys(const UinputLockKeys&) = delete;
    UinputLockKeys& operator=(const UinputLockKeys&) = delete;

    static bool IsLockKey(uint16_t code);
    // Whether this user may create the virtual keyboard.
    static bool Available(const std::string& path = "/dev/uinput");

    // Creates the virtual keyboard; false when the device cannot be opened or set up.
    bool Open(const std::string& path = "/dev/uinput");
    // Writes the records to fd instead (a pipe in tests); takes fd over.
    void Adopt(int fd);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Sends a lock key's press (1), release (0) or repeat (2); false for other keys or when
    // closed. Callable from the thread that reads the keyboards.
    bool Relay(uint16_t code, int32_t value);

private:
    int m_fd = -1;
    bool m_created = false;
};

} // namespace korvalis::input
