// The virtual Hayes modem: command line, AT commands, the dial, data mode with the guarded
// "+++" escape, and the carrier line.
#include "net/HayesModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/SerialPort.h"
#include "base/Switches.h"

namespace {
void mtrace(const char* tag, const std::string& text) {
    static const bool on = switches().text(Sw::NetTrace) != nullptr;
    if (on) std::fprintf(stderr, "[modem] %s %s\n", tag, text.c_str());
}

// A TCP port of 1 to 65535, all digits: anything else is no port.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = v;
    return true;
}

// The number without blanks and commas, and without a leading T or P (tone or pulse).
std::string dialText(const std::string& number) {
    std::string s;
    for (char c : number)
        if (!std::isspace(u8(c)) && c != ',') s.push_back(c);
    if (!s.empty() && (s[0] == 'T' || s[0] == 'P' || s[0] == 't' || s[0] == 'p')) s.erase(0, 1);
    return s;
}

// "host", "host:port" (split at the last colon) or "[v6 literal]" with an optional ":port".
bool parseTarget(const std::string& s, std::string& host, int& port) {
    port = 23;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos) return false;
        host = s.substr(1, close - 1);
        const std::string rest = s.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !parsePort(rest.substr(1), port))) return false;
        return !host.empty();
    }
    const size_t colon = s.rfind(':');
    host = s.substr(0, colon);
    if (colon != std::string::npos && !parsePort(s.substr(colon + 1), port)) return false;
    return !host.empty();
}
}  // namespace

HayesModem::HayesModem(SerialPort& port) : port_(port) {}

HayesModem::~HayesModem() {
    dial_.reset();
    closeSocket_();
    online_ = false;
    plusCount_ = 0;
    setDcd_(false);
}

i64 HayesModem::now_() const { return port_.now(); }

// The carrier pulls GPIP bit 1 low; the MFP sees the edge.
void HayesModem::setDcd_(bool asserted) { port_.setCarrier(asserted); }

void HayesModem::sendStr(const std::string& s) {
    for (char c : s) port_.receive(u8(c));
    port_.receive(13);
    port_.receive(10);
}

void HayesModem::closeSocket_() {
    varkonet::sockClose(sock_);
    sock_ = varkonet::kNoSocket;
    pending_.clear();
}

void HayesModem::hangup(bool sendNoCarrier) {
    closeSocket_();
    online_ = false;
    plusCount_ = 0;
    setDcd_(false);
    if (sendNoCarrier) sendStr("NO CARRIER");
}

void HayesModem::flushSend_() {
    if (sock_ == varkonet::kNoSocket || pending_.empty()) return;
    const int n = varkonet::sockSend(sock_, pending_.data(), int(pending_.size()));
    if (n < 0) {
        hangup(true);
        return;
    }
    pending_.erase(pending_.begin(), pending_.begin() + n);
}

void HayesModem::sendData_(const u8* data, size_t len) {
    if (sock_ == varkonet::kNoSocket) return;
    const size_t room = kMaxPendingSend - std::min(kMaxPendingSend, pending_.size());
    pending_.insert(pending_.end(), data, data + std::min(len, room));
    flushSend_();
}

void HayesModem::flushHeldPlus_() {
    const std::string held(size_t(plusCount_), '+');
    plusCount_ = 0;
    sendData_(reinterpret_cast<const u8*>(held.data()), held.size());
}

void HayesModem::onTx(u8 c) {
    if (dial_) {
        // Any key aborts a dial in progress, as on a real modem.
        dial_.reset();
        sendStr("NO CARRIER");
        return;
    }
    if (online_) {
        const i64 now = now_();
        // A '+' is an escape candidate only after a guard time of silence, and the next two
        // follow within it; the escape itself waits for a guard time of silence in `poll`.
        const bool candidate = c == '+' && plusCount_ < 3 &&
                               (plusCount_ == 0 ? now - lastTx_ >= kGuardCycles : now - plusTime_ < kGuardCycles);
        lastTx_ = now;
        if (candidate) {
            ++plusCount_;
            plusTime_ = now;
            return;
        }
        flushHeldPlus_();
        if (online_) sendData_(&c, 1);
        return;
    }
    if (echo_) port_.receive(c);
    if (c == 13) {
        std::string line;
        line.swap(line_);
        if (line.size() >= 2 && std::toupper(u8(line[0])) == 'A' && std::toupper(u8(line[1])) == 'T')
            execute(line);
        return;
    }
    if (c == 8 || c == 127) {
        if (!line_.empty()) line_.pop_back();
        return;
    }
    if (c < 32) return;
    if (line_.size() < 200) line_.push_back(char(c));
}

void HayesModem::execute(std::string line) {
    const std::string cmd = line.substr(2);
    mtrace("AT", cmd);
    if (cmd.empty()) {
        sendStr("OK");
        return;
    }
    switch (std::toupper(u8(cmd[0]))) {
    case 'A': sendStr("NO CARRIER"); return;
    case 'D': dial(cmd.substr(1)); return;
    case 'E': echo_ = !(cmd.size() > 1 && cmd[1] == '0'); break;
    case 'H': hangup(false); break;
    case 'I': sendStr("Varko virtual Hayes modem (TCP bridge)"); break;
    case 'O':
        if (sock_ == varkonet::kNoSocket) {
            sendStr("NO CARRIER");
            return;
        }
        online_ = true;
        plusCount_ = 0;
        lastTx_ = now_();
        sendStr("CONNECT");
        return;
    case 'Z':
        hangup(false);
        echo_ = true;
        break;
    default: break;
    }
    sendStr("OK");
}

bool HayesModem::dialTarget(const std::string& number, std::string& host, int& port) {
    return parseTarget(dialText(number), host, port);
}

void HayesModem::dial(const std::string& number) {
    const std::string text = dialText(number);
    // Only a number with no host before its last colon is an error; any other that names no
    // host and port is a dial that cannot be made.
    if (text.substr(0, text.rfind(':')).empty()) {
        sendStr("ERROR");
        return;
    }
    std::string host;
    int port = 23;
    if (!parseTarget(text, host, port)) {
        mtrace("dial failed:", "no host and port in " + text);
        sendStr("NO CARRIER");
        return;
    }
    dialHost_ = host;
    dialPort_ = port;
    dial_ = std::make_unique<varkonet::TcpDial>(host, port, kDialTimeoutMs, lookups_);
    finishDial_();
}

// The dial's outcome, once it has one: CONNECT with the serial rate, or NO CARRIER with the
// earlier connection, if any, left as it was.
void HayesModem::finishDial_() {
    using State = varkonet::TcpDial::State;
    const State st = dial_->poll();
    if (st == State::Resolving || st == State::Connecting) return;
    if (st == State::Failed) {
        mtrace("dial failed:", dial_->error());
        dial_.reset();
        sendStr("NO CARRIER");
        return;
    }
    const varkonet::Socket s = dial_->take();
    dial_.reset();
    closeSocket_();
    sock_ = s;
    online_ = true;
    plusCount_ = 0;
    lastTx_ = now_();
    setDcd_(true);
    mtrace("connected to", dialHost_ + ":" + std::to_string(dialPort_));
    sendStr("CONNECT " + std::to_string(port_.baud() > 0 ? port_.baud() : 9600));
}

void HayesModem::poll() {
    if (dial_) finishDial_();
    if (sock_ == varkonet::kNoSocket) return;
    if (online_ && plusCount_ == 3 && now_() - plusTime_ >= kGuardCycles) {
        online_ = false;
        plusCount_ = 0;
        sendStr("OK");
    }
    flushSend_();
    if (sock_ == varkonet::kNoSocket) return;
    u8 buf[512];
    while (port_.receiveBacklog() <= 3499 && varkonet::sockHasData(sock_)) {
        const int n = varkonet::sockRecv(sock_, buf, int(sizeof buf));
        if (n == -2) break;
        if (n <= 0) {
            if (online_) {
                hangup(true);
            } else {
                closeSocket_();
                plusCount_ = 0;
                setDcd_(false);
            }
            return;
        }
        for (int i = 0; i < n; ++i) port_.receive(buf[i]);
    }
}
