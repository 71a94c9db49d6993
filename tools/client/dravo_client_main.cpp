// dravo-client: talks to a running server by hand. Each line typed is sent as it stands (a closing
// blank and line feed are added when missing), converted from the terminal's character set to the
// server's GBK; each line received is printed with its fields decoded, converted back. While a
// character is in the world it sends the client's timing report every --fctime seconds.
// Usage: dravo-client [--zbqr] [--dict FILE] [--fctime SECONDS] [--no-fc] [host] [port]
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dravo_client.h"

namespace {

void printLine(const dravo_client::TextConverter& conv, const std::string& line) {
    auto f = dravo_client::splitFields(line);
    std::printf("%s", conv.fromServer(line).c_str());
    if (f.size() > 1) {
        std::printf("  =");
        for (size_t k = 1; k < f.size(); ++k)
            std::printf(" [%s|%d]", conv.fromServer(dravo_client::unescape(f[k])).c_str(),
                        dravo_client::decodeInt(f[k]));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    bool preamble = false, report = true;
    int reportSeconds = dravo_client::Client::kTimingReportSeconds;
    std::string dict, host = "127.0.0.1";
    int port = 9030;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--zbqr")) {
            preamble = true;
        } else if (!std::strcmp(argv[i], "--dict") && i + 1 < argc) {
            dict = argv[++i];
        } else if (!std::strcmp(argv[i], "--fctime") && i + 1 < argc) {
            reportSeconds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--no-fc")) {
            report = false;
        } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: %s [--zbqr] [--dict dict_s2c.txt] [--fctime seconds] [--no-fc] [host] [port]\n",
                argv[0]);
            return 0;
        } else if (positional++ == 0) {
            host = argv[i];
        } else {
            port = std::atoi(argv[i]);
        }
    }
    const dravo_client::TextConverter conv;
    dravo_client::Client c;
    c.setTimingReport(report && reportSeconds > 0, reportSeconds);
    if (!dict.empty()) c.setDictionary(dravo_client::readDictionaryFile(dict));
    if (!c.connect(host, static_cast<uint16_t>(port), preamble)) {
        std::fprintf(stderr, "cannot connect to %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::fprintf(stderr, "connected to %s:%d%s (terminal %s)\n", host.c_str(), port,
                 preamble ? " (compressed output)" : "", conv.terminal().c_str());
    std::string in;
    bool typing = true;
    for (;;) {
        pollfd p[2] = {{typing ? 0 : -1, POLLIN, 0}, {c.socket(), POLLIN, 0}};
        if (::poll(p, 2, c.msUntilReport()) < 0) continue;
        c.sendDueReport();
        if (p[0].revents) {
            if (!std::getline(std::cin, in)) {
                // Standard input ended: wait a moment for the last answers, then stop.
                typing = false;
                c.pump(1000);
                while (auto line = c.readLine(0)) printLine(conv, *line);
                std::fflush(stdout);
                break;
            }
            if (in.empty() || in.back() != ' ') in += ' ';
            in += '\n';
            if (!c.sendRaw(conv.toServer(in))) break;
        }
        if (p[1].revents) {
            if (!c.pump(0) && c.peerClosed()) {
                while (auto line = c.readLine(0)) printLine(conv, *line);
                std::fprintf(stderr, "connection closed by the server\n");
                return 0;
            }
            while (auto line = c.readLine(0)) printLine(conv, *line);
            std::fflush(stdout);
        }
    }
    return 0;
}
