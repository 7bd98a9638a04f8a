#pragma once
// A virtual Hayes modem on the ST's serial port: AT commands in command mode, a TCP connection
// to the dialled host in data mode, the carrier on GPIP bit 1. The dial and the sends never wait:
// `poll`, called before every emulated frame, moves the connect forward and the data both ways.
#include <memory>
#include <string>
#include <vector>

#include "base/Types.h"
#include "net/Socket.h"

class SerialPort;

class HayesModem {
public:
    // Hayes guard time (register S12's default of 50 fiftieths): one second of emulated time.
    static constexpr i64 kGuardCycles = 8021248;
    static constexpr int kDialTimeoutMs = 5000;
    // Bytes from the ST that the host has not taken yet; beyond this they are dropped.
    static constexpr size_t kMaxPendingSend = 65536;

    explicit HayesModem(SerialPort& port);
    ~HayesModem();
    HayesModem(const HayesModem&) = delete;
    HayesModem& operator=(const HayesModem&) = delete;

    void onTx(u8 c);
    void poll();
    void hangup(bool sendNoCarrier);
    void dial(const std::string& number);
    // The host and TCP port an ATD number names (blanks, commas and a T or P dropped); false
    // for a number that names none.
    static bool dialTarget(const std::string& number, std::string& host, int& port);
    void execute(std::string line);
    void sendStr(const std::string& s);

    bool online() const { return online_; }
    bool dialling() const { return dial_ != nullptr; }
    bool connected() const { return sock_ != varkonet::kNoSocket; }

private:
    void setDcd_(bool asserted);
    void sendData_(const u8* data, size_t len);
    void flushHeldPlus_();
    void flushSend_();
    void finishDial_();
    void closeSocket_();
    i64 now_() const;

    SerialPort& port_;
    varkonet::Socket sock_ = varkonet::kNoSocket;
    bool online_ = false;
    bool echo_ = true;
    int plusCount_ = 0;
    std::string line_;
    varkonet::LookupSlot lookups_;   // outlives dial_, which uses it
    std::unique_ptr<varkonet::TcpDial> dial_;
    std::string dialHost_;
    int dialPort_ = 0;
    std::vector<u8> pending_;   // bytes for the host, oldest first
    i64 lastTx_ = 0;            // emulated time of the last byte from the ST in data mode
    i64 plusTime_ = 0;          // emulated time of the last held '+'
};
