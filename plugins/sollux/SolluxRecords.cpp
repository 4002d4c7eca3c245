#include "SolluxRecords.h"

#include "SettingsFile.h"

#include <cmath>

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

namespace sollux::SolluxFile {

QString SaveErrorText(Section s) { return ChannelRecords::SaveErrorText(static_cast<int>(s)); }
QString LoadErrorText(Section s) { return ChannelRecords::LoadErrorText(static_cast<int>(s)); }

namespace {


void putOutput(Writer& w, const TOutputChannelData& d) { StripRecords::PutOutput(w, d); }

TOutputChannelData getOutput(const Reader& r) {
    TOutputChannelData d;
    StripRecords::GetOutput(r, &d);
    return d;
}

bool checkOutput(const Reader& r) {
    Check c(r);
    StripRecords::CheckOutput(c);
    return c.Ok();
}

void putArm(Writer& w, const TArmIOData& d) {
    for (int i = 0; i < 2; ++i) {
        w.F64(0 + 8 * i, d.MicGain[i]);
        w.F64(16 + 8 * i, d.LineGain[i]);
        w.I32(32 + 4 * i, d.PhantomPower[i]);
        w.I32(40 + 4 * i, d.OutputBoost[i]);
    }
}

TArmIOData getArm(const Reader& r) {
    TArmIOData d;
    for (int i = 0; i < 2; ++i) {
        d.MicGain[i] = r.F64(0 + 8 * i);
        d.LineGain[i] = r.F64(16 + 8 * i);
        d.PhantomPower[i] = r.I32(32 + 4 * i);
        d.OutputBoost[i] = r.I32(40 + 4 * i);
    }
    return d;
}

bool checkArm(const Reader& r) {
    Check c(r);
    // A gain is an item index, or -1 exactly for the group without a choice
    // (a fraction above -1 would truncate to the first item). Phantom power
    // and boost always have one: "no choice" would send off and +10 dB.
    auto gain = [&](std::size_t off, double hi) {
        if (r.F64(off) < 0)
            c.Real(off, -1, -1);
        else
            c.Real(off, 0, hi);
    };
    for (int i = 0; i < 2; ++i) {
        gain(0 + 8 * i, 5);
        gain(16 + 8 * i, 2);
        c.Code(32 + 4 * i, 0, 1).Code(40 + 4 * i, 0, 1);
    }
    if (!c.Ok())
        return false;
    // Both gain groups of one input chosen names no code of the unit's.
    for (int i = 0; i < 2; ++i)
        if (std::trunc(r.F64(0 + 8 * i)) >= 0 && std::trunc(r.F64(16 + 8 * i)) >= 0)
            return false;
    return true;
}

}  // namespace

QByteArray Encode(const TSolluxSettings& s) {
    Writer w(static_cast<std::size_t>(kSize));
    const auto header = SettingsFile::MakeHeader(kProduct, kVersion);
    w.Bytes(0, header.data(), header.size());
    for (int c = 0; c < 18; ++c)
        ChannelRecords::PutInput(w.At(kInputsOffset + 64 * c), s.inputs[c]);
    for (int o = 0; o < 6; ++o)
        putOutput(w.At(kOutputsOffset + 96 * o), s.outputs[o]);
    putArm(w.At(kArmOffset), s.arm);
    w.At(kCrosspointsOffset);
    for (int i = 0; i < 108; ++i)
        w.I32(4 * i, s.crosspoints[i]);
    return w.Data();
}

Decoded Decode(const QByteArray& file) {
    Decoded d;
    // Bytes after the last record are not the file's: they are ignored.
    if (!SettingsFile::HeaderMatches(file, {kProduct, {kVersion}, false})) {
        d.failed = Section::Header;
        return d;
    }
    // A file that ends early is wrong in the section it ends in.
    const struct {
        Section s;
        int end;
    } ends[] = {{Section::Inputs, kOutputsOffset},
                {Section::Outputs, kArmOffset},
                {Section::Arm, kCrosspointsOffset},
                {Section::Crosspoints, kSize}};
    for (const auto& e : ends)
        if (file.size() < e.end) {
            d.failed = e.s;
            return d;
        }
    Reader r(file);
    for (int c = 0; c < 18; ++c)
        if (!ChannelRecords::CheckInput(r.At(kInputsOffset + 64 * c))) {
            d.failed = Section::Inputs;
            return d;
        }
    for (int o = 0; o < 6; ++o)
        if (!checkOutput(r.At(kOutputsOffset + 96 * o))) {
            d.failed = Section::Outputs;
            return d;
        }
    if (!checkArm(r.At(kArmOffset))) {
        d.failed = Section::Arm;
        return d;
    }
    // Crosspoint words are the unit's own: any i32.
    TSolluxSettings s;
    for (int c = 0; c < 18; ++c)
        s.inputs[c] = ChannelRecords::GetInput(r.At(kInputsOffset + 64 * c));
    for (int o = 0; o < 6; ++o)
        s.outputs[o] = getOutput(r.At(kOutputsOffset + 96 * o));
    s.arm = getArm(r.At(kArmOffset));
    r.At(kCrosspointsOffset);
    for (int i = 0; i < 108; ++i)
        s.crosspoints[i] = r.I32(4 * i);
    d.settings = s;
    return d;
}

}  // namespace sollux::SolluxFile
