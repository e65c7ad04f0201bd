/*
 * Builds and rewires the file player's processing chain. The constructor sets the converter, the
 * output and, if enabled, the equalizer once, and links volume to output either directly or
 * through the equalizer. Each SelectFile or SelectCdTrack only swaps which source feeds the
 * converter. For codec files the converter's rate is then fitted to what the output device
 * accepts.
 */
#include "app/logic/player_chain.h"

#include "app/logic/eq_curve.h"
#include "platform/wave_device.h"

namespace tunefold {

TPlayerChain::TPlayerChain(const TPlayerChainSettings& settings) : settings_(settings) {
    // Millisecond time for the wave source, matching the output's format set below.
    wave_.Wave().SetTimeFormat(tfMillisecond);
    // The converter settings are made between BeginLoading and Loaded, as one batch. Only the bit
    // depth is required, so the source's own rate and channels pass through until FitRateToDevice
    // requires more.
    converter_.BeginLoading();
    converter_.SetQuality(cqHigh);
    converter_.SetAutoConvert(false);
    converter_.SetSampleRate(44100);
    converter_.SetBitLength(b16Bit);
    converter_.SetMode(mStereo);
    converter_.SetRequired({rpBits});
    converter_.Loaded();
    out_.SetCallBackMode(cmThread);
    out_.SetPriority(tpHighest);
    out_.SetTimeFormat(tfMillisecond);
    out_.SetNumBuffers(settings.numBuffers);
    out_.SetBufferSize(settings.bufferSize);
    out_.SetDeviceID(settings.deviceId);
    volume_.SetInput(&converter_);
    // Without the equalizer the volume stage feeds the output directly, and eq_ stays unlinked and
    // unconfigured.
    if (!settings.equalizer) {
        out_.SetInput(&volume_);
        return;
    }
    // The equalizer window's stage: ten bands created flat in table order; their gains are set
    // through each band's value index 2, as a drag or a loaded curve does.
    eq_.SetSampleRate(44100);
    eq_.SetFFTLength(256);
    eq_.SetWindow(fwHamming);
    eq_.SetChannel(chBoth);
    for (const TEqBand& band : EqBands) {
        eq_.Filters().AddFilter(band.F1, band.F2, 0.0f);
    }
    eq_.SetInput(&volume_);
    out_.SetInput(&eq_);
}

bool TPlayerChain::SelectFile(const std::string& path) {
    return SelectFile(path, DescribeFile(path).kind);
}

// The kinds switched on are only those FileKind lists. Unknown returns before the converter is
// touched, so the previous source stays linked.
bool TPlayerChain::SelectFile(const std::string& path, FileKind kind) {
    TMMDSPComponent* source = nullptr;
    switch (kind) {
    case FileKind::Mpeg:
        mpeg_.SetFileName(path);
        source = &mpeg_;
        break;
    case FileKind::Wave:
        wave_.Wave().SetFileName(path);
        source = &wave_;
        break;
    case FileKind::Codec:
        codec_.SetFileName(path);
        source = &codec_;
        break;
    case FileKind::Unknown:
        return false;
    }
    converter_.SetInput(source);
    // Only codec files may be resampled. MPEG and WAVE keep their own rate whatever the device
    // says.
    FitRateToDevice(kind == FileKind::Codec);
    return true;
}

void TPlayerChain::FitRateToDevice(bool mayResample) {
    // The requirement is reset first, so the format read next is the source's own, with no forced
    // rate left over from the file before.
    converter_.SetRequired({rpBits});
    const WAVEFORMATEX* own = converter_.PWaveFormat();
    if (!mayResample) {
        return;
    }
    auto takes = [this](const WAVEFORMATEX* f) {
        // Asks the device, without opening it, whether it would take the format. Only a "bad
        // format" answer counts as refusal.
        return f != nullptr && platform::WaveOut().Open(nullptr, out_.DeviceID(), f, nullptr, 0,
                                                        platform::WAVE_FORMAT_QUERY) != WAVERR_BADFORMAT;
    };
    if (own == nullptr || takes(own)) {
        return;
    }
    // 48000 Hz is tried before 44100 Hz, and the first rate the device takes stays required.
    for (const std::int32_t rate : {48000, 44100}) {
        converter_.SetSampleRate(rate);
        converter_.SetRequired({rpBits, rpSampleRate});
        if (takes(converter_.PWaveFormat())) {
            return;
        }
    }
    // Neither: the device says so when it is opened.
    converter_.SetRequired({rpBits});
}

bool TPlayerChain::SelectCdTrack(int track) {
    if (!cd_.SelectTrack(track)) {
        return false;
    }
    converter_.SetInput(&cd_);
    return true;
}

void TPlayerChain::DeselectFiles() {
    mpeg_.SetFileName("");
    wave_.Wave().SetFileName("");
    codec_.SetFileName("");
}

// Without the equalizer this does nothing. Otherwise gains[i] goes to the i-th filter the
// constructor added, in EqBands order.
void TPlayerChain::SetBandGains(const std::array<float, 10>& gains) {
    if (!settings_.equalizer) {
        return;
    }
    for (int i = 0; i < 10; ++i) {
        eq_.Filters().Items(i)->SetValue(2, gains[static_cast<std::size_t>(i)]);
    }
}

} // namespace tunefold
