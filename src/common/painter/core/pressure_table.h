#pragma once

#include <QMutex>
#include <string>
#include <unordered_map>

class Parameter;

// How strongly the pen pressure moves each brush parameter, keyed by the parameter's name. Only
// the whole-number part of an influence counts: it is the number of input (slider) steps added at
// full pressure. Read by the painter and the stroke replay threads, so every access is locked.
class PressureTable
{
public:
    void SetInfluence(std::string const& name, float influence);
    void RemoveInfluence(std::string const& name);
    void Clear();
    // False when the name has no entry.
    bool GetInfluence(std::string const& name, float* influence) const;
    bool IsEmpty() const;

    // Sets the target's input position to the base's plus the influence times the pressure, for
    // int and float parameters of the same type; changes nothing else. The target's callbacks run
    // only when its value changed. base and target may be the same parameter.
    void Apply(float pressure, Parameter* base, Parameter* target) const;

private:
    mutable QMutex mMutex;
    std::unordered_map<std::string, float> mInfluence;
};
