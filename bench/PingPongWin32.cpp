// The baseline for zvtool.exe under Wine: the plainest Win32 request/reply loop on a COM port, 24 bytes
// out with one WriteFile and 24 back with one ReadFile, nothing else. Prints frames per second.
//   ping-pong-win32 PORT FRAMES
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Times a request/reply loop on a COM port. It opens the port at 115200 baud, 8 data bits, no
// parity and one stop bit with flow control off, then sends FRAMES numbered 24-byte requests and
// reads one 24-byte reply after each. It stops at the first short or failed read (exit 4) or bad
// reply (exit 5), and otherwise prints frames per second.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ping-pong-win32 PORT FRAMES\n");
        return 2;
    }
    // The "\\.\" device prefix also opens ports past COM9, such as COM10.
    const std::string device = std::string("\\\\.\\") + argv[1];
    const int frames = std::atoi(argv[2]);
    const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: cannot open (error %lu)\n", argv[1], GetLastError());
        return 6;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
    SetCommState(port, &dcb);
    // A 24-byte read waits at most 20 × 24 + 20 = 500 ms in total, then returns what it has, which
    // the length check catches; writes have no timeout.
    COMMTIMEOUTS timeouts{20, 20, 20, 0, 0};
    SetCommTimeouts(port, &timeouts);
    // Drops stale bytes so the first reply read belongs to the first request.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    unsigned char request[24] = {0xAA, 0x55, 0x01, 0x09, 0x0F};
    unsigned char reply[24];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // The frame number is split across bytes 5 and 6: frame 0x123 gives byte 5 = 0x12 and byte
        // 6 = 0x30.
        request[6] = static_cast<unsigned char>(i * 16);
        request[5] = static_cast<unsigned char>(i >> 4);
        unsigned sum = 0;
        for (int b = 0; b < 23; ++b)
            sum += request[b];
        // Makes all 24 bytes sum to 0 modulo 256: a sum of 0x1FE gives 0x02.
        request[23] = static_cast<unsigned char>(-sum);
        DWORD n = 0;
        WriteFile(port, request, 24, &n, nullptr);
        DWORD got = 0;
        if (!ReadFile(port, reply, 24, &got, nullptr) || got != 24) {
            std::fprintf(stderr, "frame %d: %lu bytes of the reply\n", i + 1, got);
            return 4;
        }
        unsigned check = 0;
        for (unsigned char b : reply)
            check += b;
        // A reply must pass the same zero-sum check, and its byte 3 must be 0.
        if ((check & 0xFF) != 0 || reply[3] != 0) {
            std::fprintf(stderr, "frame %d: bad reply:", i + 1);
            for (unsigned char b : reply)
                std::fprintf(stderr, " %02X", b);
            std::fprintf(stderr, "\n");
            return 5;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d frames in %.3f s: %.1f frames/s\n", frames, seconds, frames / seconds);
    CloseHandle(port);
    return 0;
}
