#include "Tavo_UartDebug_Customer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "TavoBuildConfig.h"

namespace {

constexpr const char* sourcePath = "./src/Tavo_UartDebug_Customer";
constexpr int openFlags = O_RDWR | O_NOCTTY | O_NONBLOCK;
// Formatted replies are cut to what fits this buffer with its terminating NUL.
constexpr int formatBufferSize = 1024;

}  // namespace

Tavo_UartDebug_Customer* Tavo_UartDebug_Customer::GetInstance() {
    if (m_pInstance != nullptr) return static_cast<Tavo_UartDebug_Customer*>(m_pInstance);
    void* memory = ::operator new(sizeof(Tavo_UartDebug_Customer), std::nothrow);
    if (memory == nullptr) {
        m_pInstance = nullptr;
        std::printf("ASSERT FAIL: %s %s %d\n", sourcePath,
                    "static Tavo_UartDebug_Customer* Tavo_UartDebug_Customer::GetInstance()", 148);
        std::abort();
    }
    Tavo_UartDebug_Customer* console = nullptr;
    try {
        console = new (memory) Tavo_UartDebug_Customer();
    } catch (...) {
        ::operator delete(memory, std::nothrow);
        throw;
    }
    m_pInstance = console;
    return console;
}

Tavo_UartDebug_Customer::Tavo_UartDebug_Customer() = default;
Tavo_UartDebug_Customer::~Tavo_UartDebug_Customer() = default;

int Tavo_UartDebug_Customer::uart_printf(const char* fmt, ...) {
    const int fd = ::open(TAVO_UART_DEVICE, openFlags);
    char text[formatBufferSize];
    va_list args;
    va_start(args, fmt);
    const int formatted = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    const int length = formatted < 0 ? 0 : (formatted < formatBufferSize ? formatted : formatBufferSize - 1);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(fd, text, static_cast<size_t>(length));
        ::close(fd);
    }
    return length;
}

int Tavo_UartDebug_Customer::uart_putbuf(const char* data, int len) {
    if (len < 1) return -1;
    const int fd = ::open(TAVO_UART_DEVICE, openFlags);
    std::puts("uart_putbuf start");
    if (fd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(fd, data, static_cast<size_t>(len));
        ::close(fd);
    }
    return 0;
}
