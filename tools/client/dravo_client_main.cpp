// dravo-client: talks to a running server by hand. Each line typed is sent as it stands (a closing
// blank and line feed are added when missing); each line received is printed with its fields
// decoded. Usage: dravo-client [--zbqr] [--dict FILE] [host] [port]
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dravo_client.h"

int main(int argc, char** argv) {
    bool preamble = false;
    std::string dict, host = "127.0.0.1";
    int port = 9030;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--zbqr")) {
            preamble = true;
        } else if (!std::strcmp(argv[i], "--dict") && i + 1 < argc) {
            dict = argv[++i];
        } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::printf("usage: %s [--zbqr] [--dict dict_s2c.txt] [host] [port]\n", argv[0]);
            return 0;
        } else if (positional++ == 0) {
            host = argv[i];
        } else {
            port = std::atoi(argv[i]);
        }
    }
    dravo_client::Client c;
    if (!dict.empty()) c.setDictionary(dravo_client::readDictionaryFile(dict));
    if (!c.connect(host, static_cast<uint16_t>(port), preamble)) {
        std::fprintf(stderr, "cannot connect to %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::fprintf(stderr, "connected to %s:%d%s\n", host.c_str(), port,
                 preamble ? " (compressed output)" : "");
    std::string in;
    for (;;) {
        pollfd p[2] = {{0, POLLIN, 0}, {c.socket(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[0].revents) {
            if (!std::getline(std::cin, in)) break;
            if (in.empty() || in.back() != ' ') in += ' ';
            in += '\n';
            if (!c.sendRaw(in)) break;
        }
        if (p[1].revents) {
            if (!c.pump(0) && c.peerClosed()) {
                while (auto line = c.readLine(0)) std::printf("%s", line->c_str());
                std::fprintf(stderr, "connection closed by the server\n");
                return 0;
            }
            while (auto line = c.readLine(0)) {
                auto f = dravo_client::splitFields(*line);
                std::printf("%s", line->c_str());
                if (f.size() > 1) {
                    std::printf("  =");
                    for (size_t k = 1; k < f.size(); ++k)
                        std::printf(" [%s|%d]", dravo_client::unescape(f[k]).c_str(),
                                    dravo_client::decodeInt(f[k]));
                    std::printf("\n");
                }
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
