#pragma once

#include <chrono>
#include <string>

#include "Meter.h"

// The simulated TV's meter and pattern generator, over its Unix-domain stream socket:
// one request a line, one answer a line. "pattern P" or "pattern red" (green, blue) →
// "ok"; "read" → "X Y Z"; "truth" → "X Y Z" (the panel's light, without the meter's
// errors); "repeatability" → its figures (MeterRepeatability::text); "serial" → the
// meter's serial number; a request it cannot serve → "error TEXT".
class SimMeter : public Meter, public PatternGenerator {
public:
    // Connects at once and asks the meter's repeatability and serial (a simulator that
    // refuses either cannot tell it); throws MeterError when nothing
    // listens at the path or the answer is neither its figures nor a refusal (a
    // simulator that cannot tell).
    explicit SimMeter(std::string socketPath, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~SimMeter() override;
    SimMeter(const SimMeter&) = delete;
    SimMeter& operator=(const SimMeter&) = delete;

    // A closed connection or a missing answer throws MeterLost: the connection can no
    // longer be trusted to pair answers with requests.
    whitebalance::Xyz read() override;
    std::string name() const override;
    std::optional<MeterRepeatability> repeatability() const override { return repeatability_; }
    // Kind "sim CLASS" ("sim" when the simulator told no figures), its serial.
    MeterIdentity identity() const override;
    void show(double level) override;
    void showPrimary(PanelField::Primary primary) override;
    // The light without noise, for tests and the benchmark's verdict.
    whitebalance::Xyz truth();

private:
    void askRepeatability();
    void askSerial();
    void showField(const std::string& field);
    static bool refusal(const std::string& answer);
    // The answer, a refusal included; exchange throws MeterError for a refusal.
    std::string answerTo(const std::string& request);
    std::string exchange(const std::string& request);
    whitebalance::Xyz reading(const std::string& request);
    [[noreturn]] void fail(const std::string& cause) const;
    [[noreturn]] void lose(const std::string& cause) const;

    std::string path_;
    std::chrono::milliseconds timeout_;
    int socket_ = -1;
    std::string buffer_;
    std::optional<MeterRepeatability> repeatability_;
    std::string serial_;
};
