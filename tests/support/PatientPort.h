#pragma once

#include "platform/SerialPort.h"

#include <memory>

namespace zv::test {

// A real port whose reads wait longer than the link asks: the link still sees the timeouts it set, the
// device underneath waits `factor` times as long. For tests about what arrives, not about when. Two
// pseudo-terminals busy at once on the same machine now and then stall in the kernel for 100 ms, far past
// the 40 ms in which a reply must begin; a serial port on a quiet machine never waits that long.
class PatientPort : public SerialPort {
public:
    PatientPort(std::unique_ptr<SerialPort> port, unsigned factor) : port_(std::move(port)), factor_(factor) {}

    const PortTimeouts& Timeouts() const override { return asked_; }
    bool SetTimeouts(const PortTimeouts& timeouts) override {
        asked_ = timeouts;
        PortTimeouts stretched = timeouts;
        stretched.readInterval *= factor_;
        stretched.readTotalMultiplier *= factor_;
        stretched.readTotalConstant *= factor_;
        return port_->SetTimeouts(stretched);
    }
    bool Flush() override { return port_->Flush(); }
    std::size_t Write(std::span<const std::byte> bytes) override { return port_->Write(bytes); }
    std::size_t Read(std::span<std::byte> dst) override { return port_->Read(dst); }
    const std::string& Path() const override { return port_->Path(); }

private:
    std::unique_ptr<SerialPort> port_;
    unsigned factor_;
    PortTimeouts asked_ = port_->Timeouts();
};

}  // namespace zv::test
