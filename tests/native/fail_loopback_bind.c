/* Preloaded into the executable by a start-up test: every bind to 127.0.0.1
   fails as on a machine without a usable loopback address. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

int bind(int fd, const struct sockaddr* address, socklen_t length) {
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (address && address->sa_family == AF_INET &&
        ((const struct sockaddr_in*)address)->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    if (!real_bind) real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    return real_bind(fd, address, length);
}
