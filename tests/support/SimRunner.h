#pragma once
// A Dorvat simulator on its own thread for the duration of a test, and a serial port opened on it.

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "sim/DorvatSim.h"

namespace zv::test {

class SimRunner {
public:
    explicit SimRunner(DorvatSimOptions options = {}) : sim_(std::move(options)) {
        std::string error;
        if (!sim_.Open(&error)) throw std::runtime_error("simulator: " + error);
        thread_ = std::thread([this] { end_ = sim_.Run(); });
    }
    ~SimRunner() { Stop(); }
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    const std::string& Path() const { return sim_.LinePath(); }
    // Stops the simulator and waits for it; its state stays readable.
    SimEnd Stop() {
        sim_.Stop();
        if (thread_.joinable()) thread_.join();
        return end_;
    }
    SimState State() const { return sim_.State(); }
    std::unique_ptr<SerialPort> OpenPort() const {
        PortOpen opened = OpenSerialPort(Path(), "115200,n,8,1");
        if (!opened.Ok()) throw std::runtime_error(opened.message);
        return std::move(opened.port);
    }

private:
    DorvatSim sim_;
    std::thread thread_;
    SimEnd end_ = SimEnd::Stopped;
};

}  // namespace zv::test
