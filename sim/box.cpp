#include "box.h"

#include <algorithm>
#include <cstdio>

#include "adc.h"
#include "box_control.h"
#include "box_regs.h"
#include "dac.h"
#include "default_box.h"
#include "digital_ports.h"
#include "eeprom24c02.h"
#include "expansion_card.h"
#include "expansion_dac.h"
#include "expansion_ports.h"
#include "logic013.h"
#include "main_logic.h"
#include "port_logic.h"
#include "ref_sources.h"
#include "sampler.h"
#include "timer_block.h"

namespace tvsim {

Box::~Box() = default;

std::unique_ptr<Box> Box::make(BoxFile& cfg, bool read_ok, std::string* error)
{
    if (!read_ok) {
        if (error != nullptr)
            *error = cfg.error_text();
        return nullptr;
    }
    std::unique_ptr<Box> box(new Box());
    if (!box->build(cfg, error))
        return nullptr;
    return box;
}

std::unique_ptr<Box> Box::from_file(const std::string& path, std::string* error)
{
    BoxFile cfg;
    const bool ok = cfg.load(path);
    return make(cfg, ok, error);
}

std::unique_ptr<Box> Box::from_text(const std::string& text, std::string* error)
{
    BoxFile cfg;
    const bool ok = cfg.parse(text);
    return make(cfg, ok, error);
}

std::string Box::default_box_text()
{
    // boxes/default.box, with its EEPROM in the user's state directory
    return std::string(kDefaultBoxText) + "\neeprom.image = " + Eeprom24c02::default_image_path() + "\n";
}

std::unique_ptr<Box> Box::default_box(std::string* error)
{
    return from_text(default_box_text(), error);
}

bool Box::build(BoxFile& cfg, std::string* error)
{
    const auto seed = static_cast<uint32_t>(cfg.integer("seed", 1));
    timing_.io_access_ns = static_cast<uint64_t>(cfg.integer("timing.io_access_ns", 1000));
    timing_.delay_ns = static_cast<uint64_t>(cfg.integer("timing.delay_ns", 50));
    timing_.settle_ns = static_cast<uint64_t>(cfg.integer("timing.settle_ns", 1500));
    timing_.nibble_settle_ns =
        static_cast<uint64_t>(cfg.integer("timing.nibble_settle_ns", static_cast<long>(timing_.settle_ns)));
    status_error_every_ = static_cast<uint32_t>(cfg.integer("fault.status_bit_error_every", 0));

    box_base_ = static_cast<uint16_t>(cfg.integer("box.port", 0x378));
    box_present_ = cfg.flag("box.present", true);
    newer_family_ = cfg.choice("box.family", {"older", "newer"}, 1) == 1;

    // The three standard port addresses, plus the box's own if it is elsewhere.
    const std::vector<std::string> kinds = {"none", "output", "bidir"};
    for (uint16_t base : {uint16_t(0x3BC), uint16_t(0x378), uint16_t(0x278)}) {
        char key[16];
        std::snprintf(key, sizeof key, "port.%X", base);
        const int def = base == box_base_ ? 2 : 0;
        const int k = cfg.choice(key, kinds, def);
        if (k != 0)
            ports_.push_back(ParallelPort{base, static_cast<PortKind>(k), false, 0, 0});
    }
    bool box_port_found = false;
    for (auto& p : ports_)
        if (p.base == box_base_) {
            p.has_box = true;
            box_port_found = true;
        }
    if (!box_port_found)
        ports_.push_back(ParallelPort{box_base_, PortKind::Bidirectional, true, 0, 0});

    // Each block gets the neighbours it works with; a block comes after
    // those it needs.
    bus_ = std::make_unique<BusDecoder>(regs_, clock_, timing_.settle_ns, timing_.nibble_settle_ns);
    port_logic_ = std::make_unique<PortLogic>(cfg);
    control_ = std::make_unique<BoxControl>(cfg, newer_family_, *bus_, [this] { reset(); });
    eeprom_ = std::make_unique<Eeprom24c02>(cfg, clock_, newer_family_, [this] { power_cut(); });
    main_logic_ = std::make_unique<MainLogic>(cfg);
    digital_ = std::make_unique<DigitalPorts>(cfg);
    logic013_ = std::make_unique<Logic013>(cfg);
    refs_ = std::make_unique<RefSources>(cfg, clock_, newer_family_, *digital_);
    dac_ = std::make_unique<Dac>(cfg);
    adc_ = std::make_unique<Adc>(cfg, clock_, *dac_, seed);
    timers_ = std::make_unique<TimerBlock>(cfg, clock_, *main_logic_);
    sampler_ = std::make_unique<Sampler>(clock_, *refs_, *adc_);
    expansion_ = std::make_unique<ExpansionCard>(cfg);
    expansion_dac_ = std::make_unique<ExpansionDac>(*expansion_);
    expansion_ports_ = std::make_unique<ExpansionPorts>(cfg, *expansion_);
    // The order in which the box reset pulse reaches the blocks.
    blocks_ = {port_logic_.get(), control_.get(), eeprom_.get(), main_logic_.get(), logic013_.get(),
               digital_.get(), refs_.get(), adc_.get(), dac_.get(), timers_.get(), sampler_.get(),
               expansion_.get(), expansion_dac_.get(), expansion_ports_.get()};
    if (!map_registers(error))
        return false;

    cfg.check_unused();
    if (!cfg.errors().empty()) {
        if (error != nullptr)
            *error = cfg.error_text();
        return false;
    }
    return true;
}

// The register map: which block answers which register, and where several
// blocks share one, the order in which a read passes the value through them
// (a write reaches them in the same order). Each block adds its bits to what
// the ones before gave, unless the row says a block replaces the value.
bool Box::map_registers(std::string* error)
{
    Block* const control = control_.get();
    Block* const eeprom = eeprom_.get();
    Block* const logic013 = logic013_.get();
    Block* const main_logic = main_logic_.get();
    Block* const digital = digital_.get();
    Block* const refs = refs_.get();
    Block* const timers = timers_.get();
    Block* const sampler = sampler_.get();
    Block* const adc = adc_.get();
    Block* const dac = dac_.get();
    Block* const card = expansion_.get();
    Block* const card_dac = expansion_dac_.get();
    Block* const card_ports = expansion_ports_.get();
    // Blocks that are not fitted answer nothing: the EEPROM's lines on the
    // older family (its data input still reads the pull-up), the 013 device
    // and the expansion card's logic unless the box file fits them.
    Block* const eeprom_lines = eeprom_->present() ? eeprom : nullptr;
    Block* const logic013_fitted = logic013_->present() ? logic013 : nullptr;
    Block* const card_fitted = expansion_->present() ? card : nullptr;

    struct Span {
        uint8_t first, last;
        Block* block;
    };
    const Span spans[] = {
        {reg::control::kFirst, reg::control::kLast, control},
        {reg::control::kBoxControl, reg::control::kBoxControl, control},
        {reg::eeprom::kLines, reg::eeprom::kLines, eeprom_lines},
        {reg::eeprom::kDataIn, reg::eeprom::kDataIn, eeprom},
        {reg::logic013::kDataByte, reg::logic013::kDataByte, logic013_fitted},
        {reg::logic013::kControl, reg::logic013::kControl, logic013_fitted},
        {reg::digital::kP0, reg::digital::kP1, digital},
        {reg::main_logic::kConfig, reg::main_logic::kConfig, main_logic},
        {reg::main_logic::kScratch, reg::main_logic::kScratch, main_logic},
        {reg::refs::kComparators, reg::refs::kComparators, refs},
        {reg::refs::kCount0, reg::refs::kControl, refs},
        {reg::sampler::kClockCount, reg::sampler::kClockControl, sampler},
        {reg::sampler::kFirst, reg::sampler::kLast, sampler},
        {reg::sampler::kMode, reg::sampler::kMode, sampler},
        {reg::timers::kCount0, reg::timers::kControl, timers},
        {reg::timers::kModeGate, reg::timers::kFreqStart, timers},
        {reg::expansion_dac::kChannel1Low, reg::expansion_dac::kUpdate, card_dac},
        {reg::expansion_ports::kPort1, reg::expansion_ports::kPort3, card_ports},
        {reg::expansion_ports::kDirection, reg::expansion_ports::kDirection, card_ports},
        {reg::expansion::kCard, reg::expansion::kCard, card_fitted},
        {reg::adc::kGain1, reg::adc::kGain100, adc},
        {reg::adc::kStatus, reg::adc::kHigh, adc},
        {reg::dac::kAo1Low, reg::dac::kUpdate, dac},
    };

    struct Shared {
        uint8_t first, last;
        std::vector<Block*> order;
    };
    const Shared shared[] = {
        // 02h: BoxControl (bit 0, the reset pulse), then Eeprom24c02 (bits
        // 7-6, its lines): a write resets the box before it moves the lines.
        {reg::control::kReset, reg::control::kReset, {control, eeprom}},
        // 05h: BoxControl, then Logic013 (its configuration byte).
        {reg::logic013::kDataByte, reg::logic013::kDataByte, {control, logic013}},
        // 10h: DigitalPorts (the P0 latch), then Logic013 - Logic013's status
        // replaces the latch.
        {reg::logic013::kControl, reg::logic013::kControl, {digital, logic013}},
        // 12h: Eeprom24c02 (bit 1, data line), then MainLogic (bit 3, DONE),
        // then RefSources (the comparators): each adds its own bits.
        {reg::refs::kComparators, reg::refs::kComparators, {eeprom, main_logic, refs}},
        // 16h-17h: RefSources, then Sampler, which only watches the sampling
        // clock's count being loaded.
        {reg::sampler::kClockCount, reg::sampler::kClockControl, {refs, sampler}},
        // DFh: ExpansionCard (configuration pins, probe bit), then
        // ExpansionPorts (direction bits, written only): a read gives the
        // card's probe bit.
        {reg::expansion::kCard, reg::expansion::kCard, {card, card_ports}},
        // E0h-E5h: Adc, then Sampler - the Sampler notes the input selected
        // at E0h-E2h after the converter has started on it, and in sampling
        // mode its E4h/E5h replace the converter's.
        {reg::sampler::kFirst, reg::sampler::kLast, {adc, sampler}},
    };

    for (unsigned r = 0; r < 256; ++r) {
        std::vector<Block*> blocks;
        for (const Span& s : spans)
            if (s.block != nullptr && r >= s.first && r <= s.last)
                blocks.push_back(s.block);
        if (blocks.size() > 1) {
            const Shared* row = nullptr;
            for (const Shared& sh : shared)
                if (r >= sh.first && r <= sh.last)
                    row = &sh;
            const auto rank = [row](Block* b) {
                return std::find(row->order.begin(), row->order.end(), b) - row->order.begin();
            };
            if (row == nullptr || std::any_of(blocks.begin(), blocks.end(), [&](Block* b) {
                    return rank(b) == static_cast<std::ptrdiff_t>(row->order.size());
                })) {
                if (error != nullptr) {
                    char text[80];
                    std::snprintf(text, sizeof text, "register %02Xh: blocks share it in no stated order", r);
                    *error = text;
                }
                return false;
            }
            std::stable_sort(blocks.begin(), blocks.end(), [&](Block* a, Block* b) { return rank(a) < rank(b); });
        }
        for (Block* b : blocks)
            regs_.map(static_cast<uint8_t>(r), static_cast<uint8_t>(r), b);
    }
    return true;
}

void Box::reset()
{
    bus_->reset();
    for (Block* b : blocks_)
        b->reset();
}

bool Box::bus_answers() const
{
    if (!box_present_)
        return false;
    return !newer_family_ || port_logic_->configured();
}

bool Box::ack_low() const
{
    return box_present_ && control_->ack_low(bus_answers());
}

ParallelPort* Box::find_port(uint16_t port, int* offset)
{
    for (auto& p : ports_)
        if (port >= p.base && port < p.base + reg::port::kRange) {
            *offset = port - p.base;
            return &p;
        }
    return nullptr;
}

void Box::port_write(uint16_t port, uint8_t value)
{
    int off = 0;
    ParallelPort* p = find_port(port, &off);
    if (p != nullptr) {
        if (off == reg::port::kData) {
            p->data = value;
            if (p->has_box && box_present_) {
                port_logic_->data_lines(value);
                bus_->data_written(*p);
            }
        } else if (off == reg::port::kControl) {
            const uint8_t old = p->control;
            p->control = value;
            if (p->has_box && box_present_)
                bus_->control_written(*p, old, bus_answers());
        }
    }
    clock_.advance(timing_.io_access_ns);
}

uint8_t Box::port_read(uint16_t port)
{
    int off = 0;
    ParallelPort* p = find_port(port, &off);
    uint8_t v = 0xFF;
    if (p != nullptr) {
        const bool box = p->has_box && box_present_;
        if (off == reg::port::kData) {
            if (p->lines_released()) {
                const int d = box ? bus_->data_lines() : -1;
                v = d >= 0 ? static_cast<uint8_t>(d) : 0xFF;
            } else {
                v = p->data;
            }
        } else if (off == reg::port::kStatus) {
            v = reg::port::kIdle;
            if (box) {
                v = 0xFF;
                const int nib = bus_->nibble_status();
                if (nib >= 0)
                    v = static_cast<uint8_t>((v & ~reg::port::kNibbleBits) | nib);
                if (ack_low())
                    v = static_cast<uint8_t>(v & ~reg::port::kAck);
                // A flaky cable: one status line reads wrong now and then. The
                // acknowledge line stays sound, so the link test still passes.
                if (status_error_every_ != 0 && ++status_reads_ % status_error_every_ == 0)
                    v = static_cast<uint8_t>(v ^ reg::port::kFlakyLine);
            }
        } else {
            v = p->control;
        }
    }
    clock_.advance(timing_.io_access_ns);
    return v;
}

void Box::power_cut()
{
    box_present_ = false;
    if (power_cut_handler_)
        power_cut_handler_();
}

void Box::delay_loop(uint32_t iterations)
{
    clock_.advance(static_cast<uint64_t>(iterations) * timing_.delay_ns);
}

void Box::sleep_ns(uint64_t ns)
{
    clock_.advance(ns);
}

}  // namespace tvsim
