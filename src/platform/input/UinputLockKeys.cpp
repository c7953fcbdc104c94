#include "platform/input/UinputLockKeys.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace korvalis::input {

UinputLockKeys::~UinputLockKeys()
{
    Close();
}

bool UinputLockKeys::IsLockKey(uint16_t code)
{
    return code == KEY_CAPSLOCK || code == KEY_NUMLOCK || code == KEY_SCROLLLOCK;
}

bool UinputLockKeys::Available(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

bool UinputLockKeys::Open(const std::string& path)
{
    Close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int key : {KEY_CAPSLOCK, KEY_NUMLOCK, KEY_SCROLLLOCK}) {
        ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    }
    uinput_setup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "KORVALIS Control Center lock keys", UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_created = true;
    return true;
}

void UinputLockKeys::Adopt(int fd)
{
    Close();
    m_fd = fd;
    m_created = false;
}

void UinputLockKeys::Close()
{
    if (m_fd < 0) {
        return;
    }
    if (m_created) {
        ioctl(m_fd, UI_DEV_DESTROY);
    }
    ::close(m_fd);
    m_fd = -1;
    m_created = false;
}

bool UinputLockKeys::Relay(uint16_t code, int32_t value)
{
    if (m_fd < 0 || !IsLockKey(code)) {
        return false;
    }
    input_event events[2];
    std::memset(events, 0, sizeof events);
    events[0].type = EV_KEY;
    events[0].code = code;
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    return ::write(m_fd, events, sizeof events) == static_cast<ssize_t>(sizeof events);
}

} // namespace korvalis::input
