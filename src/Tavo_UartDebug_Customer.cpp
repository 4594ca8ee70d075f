#include "Tavo_UartDebug_Customer.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "AssertFail.h"
#include "FactoryProtocol.h"
#include "FrameCompletion.h"
#include "SerialLineMode.h"
#include "TavoBuildConfig.h"
#include "Tavo_Picture_Customer.h"
#include "host/Tavo_Control.h"
#include "host/hxl_uartdebug.h"

namespace {

constexpr const char* sourcePath = "./src/Tavo_UartDebug_Customer";
constexpr int openFlags = O_RDWR | O_NOCTTY | O_NONBLOCK;
// Formatted replies are cut to what fits this buffer with its terminating NUL.
constexpr int formatBufferSize = 1024;
constexpr unsigned long consoleSpeed = factoryprotocol::lineBaud;
// The longest the loop goes without looking at the stop request.
constexpr auto slice = std::chrono::microseconds(10000);

// One receive loop per process: the buffer keeps what earlier reads left in it.
unsigned char receiveBuffer[350];
// A second, write-only handle that keeps the device open while the loop runs.
std::FILE* consoleStream = nullptr;

std::atomic_ref<bool> stopRequest(Tavo_UartDebug& console) {
    return std::atomic_ref<bool>(console.m_bStopUartDebug);
}

// The frame reader for the whole loop; null when the host's picture service is not
// the customer one, and the loop then drops what it receives.
Tavo_Picture_Customer* frameReader() {
    Tavo_Picture* picture = Tavo_Control::GetTavoPicture();
    return picture == nullptr ? nullptr : dynamic_cast<Tavo_Picture_Customer*>(picture);
}

bool waitReadable(int fd) {
    timeval timeout{0, static_cast<suseconds_t>(slice.count())};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    return ::select(fd + 1, &readable, nullptr, nullptr, &timeout) > 0 && FD_ISSET(fd, &readable);
}

// Reads what has arrived after the bytes of a frame start that is being held; 0 or
// less when nothing could be read.
ssize_t readMore(int fd, const FrameCompletion& completion) {
    if (!waitReadable(fd)) return 0;
    return ::read(fd, receiveBuffer + completion.held(), completion.room(sizeof receiveBuffer));
}

// Hands the frame at the start of the buffer to the reader after every read that
// completes one, until the host asks the loop to stop. A pass that reads nothing lasts
// at least its slice, so a line that keeps reporting an error or a hang-up cannot make
// the loop spin.
void receiveLoop(Tavo_UartDebug_Customer& console, int fd, Tavo_Picture_Customer* reader) {
    FrameCompletion completion;
    while (!stopRequest(console).load()) {
        const auto passStart = FrameCompletion::Clock::now();
        const auto sliceEnd = passStart + slice;
        const ssize_t count = readMore(fd, completion);
        const auto now = FrameCompletion::Clock::now();
        if (count <= 0) {
            // The gap is judged at the pass's start, before the select that saw nothing:
            // a thread held up after that select must not give up a frame whose rest
            // arrived in the meantime.
            if (completion.expire(passStart)) console.uart_printf(factoryprotocol::nak);
            std::this_thread::sleep_until(sliceEnd);
            continue;
        }
        if (reader == nullptr) continue;
        const auto verdict = completion.afterRead(receiveBuffer, static_cast<std::size_t>(count), now);
        if (verdict == FrameCompletion::Verdict::Examine) reader->UART_ExecTestCommand(receiveBuffer);
    }
}

}  // namespace

Tavo_UartDebug_Customer* Tavo_UartDebug_Customer::GetInstance() {
    if (m_pInstance == nullptr) {
        m_pInstance = createSingleton<Tavo_UartDebug_Customer>(
            m_pInstance, sourcePath, "static Tavo_UartDebug_Customer* Tavo_UartDebug_Customer::GetInstance()",
            148);
    }
    return static_cast<Tavo_UartDebug_Customer*>(m_pInstance);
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

void Tavo_UartDebug_Customer::CusUartDebug_Start() {
    const int fd = ::open(TAVO_UART_DEVICE, openFlags);
    if (fd < 0) {
        std::printf("error open %s\n", TAVO_UART_DEVICE);
        return;
    }
    consoleStream = std::fopen(TAVO_UART_DEVICE, "w");
    if (consoleStream == nullptr) {
        std::printf("error open %s\n", TAVO_UART_DEVICE);
        ::close(fd);
        return;
    }
    hxl_uartdebug* router = hxl_uartdebug::GetInstance();
    if (router != nullptr) {
        router->InitUart(EN_UART_DEVICE_TYPE_1, consoleSpeed);
        router->SwitchUart(EN_UART_PORT_TYPE_0, EN_UART_DEVICE_TYPE_1);
    }
    stopRequest(*this).store(false);
    std::setvbuf(consoleStream, nullptr, _IONBF, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    SerialLineMode lineMode;
    lineMode.enter(fd);
    [[maybe_unused]] ssize_t written =
        ::write(fd, factoryprotocol::startLine, sizeof factoryprotocol::startLine - 1);

    receiveLoop(*this, fd, frameReader());

    lineMode.restore(fd);
    ::close(fd);
    std::setvbuf(consoleStream, nullptr, _IOLBF, 0);
    std::fclose(consoleStream);
    consoleStream = nullptr;
    if (router != nullptr) router->SwitchUart(EN_UART_PORT_TYPE_0, EN_UART_DEVICE_TYPE_0);
    std::puts("Cus Uart1 Debug Exit!");
}
