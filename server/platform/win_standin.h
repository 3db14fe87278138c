#pragma once
// Off Windows: the few Winsock and C runtime calls of the Windows socket layer, with the
// same names and shapes, carried out with POSIX calls so that the layer builds, runs and
// is tested here. Every call is also written to a log the tests read.

#ifndef _WIN32

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BvMcp::win {

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_SEND = 1;
inline constexpr int _O_BINARY = 0x8000;
#ifndef AF_UNIX
inline constexpr int AF_UNIX = 1;
#endif
#ifndef SOCK_STREAM
inline constexpr int SOCK_STREAM = 1;
#endif
#ifndef MSG_PEEK
inline constexpr int MSG_PEEK = 2;
#endif

constexpr unsigned short MAKEWORD(unsigned char low, unsigned char high) {
    return static_cast<unsigned short>(low | (high << 8));
}

struct WSADATA {
    unsigned short wVersion;
    unsigned short wHighVersion;
};

struct sockaddr {
    unsigned short sa_family;
    char sa_data[14];
};

struct SOCKADDR_UN {
    unsigned short sun_family;
    char sun_path[108];
};

struct fd_set {
    unsigned int fd_count;
    SOCKET fd_array[64];
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

int WSAStartup(unsigned short version, WSADATA* data);
SOCKET socket(int family, int type, int protocol);
int connect(SOCKET s, const sockaddr* address, int length);
int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* wait);
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* data, int length, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int _setmode(int fd, int mode);
int _fileno(std::FILE* stream);

// The calls made so far, one line each ("WSAStartup 514", "_setmode 1 32768", ...).
std::vector<std::string> standinLog();
void clearStandinLog();

} // namespace BvMcp::win

#endif
