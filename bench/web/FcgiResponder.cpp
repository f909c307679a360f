// The web service's anchor in its benchmark: a plain FastCGI responder on the distribution's
// FastCGI library that answers every request with the bytes of one file as JSON, read once at
// start. It does no work per request beyond the library's own.
//
//   fcgi-responder PORT FILE

#include <fcgiapp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: fcgi-responder PORT FILE\n", stderr);
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::perror(argv[2]);
        return 1;
    }
    FCGX_Init();
    const std::string address = std::string("127.0.0.1:") + argv[1];
    const int socket = FCGX_OpenSocket(address.c_str(), 64);
    if (socket < 0) {
        std::fprintf(stderr, "fcgi-responder: cannot listen on %s\n", address.c_str());
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    FCGX_Request request;
    FCGX_InitRequest(&request, socket, 0);
    static const char header[] = "Content-type: application/json\r\n\r\n";
    while (FCGX_Accept_r(&request) == 0) {
        FCGX_PutStr(header, int(sizeof header - 1), request.out);
        FCGX_PutStr(body.data(), int(body.size()), request.out);
        FCGX_Finish_r(&request);
    }
    return 0;
}
