#pragma once

#include <QString>

#include <array>

// Every setting is kept as the text it arrived as; nothing here converts or validates.

struct CommSettings
{
    QString PTN, DTV, PCK, DBL, SBL, FLO;
};

struct Condition
{
    QString SN, SD, ST, SP1, SP2, RE, CS, AV, CM1, CM2;
    QString WT1, WT2, WT3, DU1, DU2, DU3, DD1, DD2, DD3;
    QString GN1, GN2, GN3, GN4, GN5, GN6;
    QString CA, AP, LP, LV, AI, TH, LX, LL, LA, SM, LB;
    // Pass-through options: only environment files read and write them.
    QString RDX, CTPERMIT, ZN, SPX, WTX;
};

struct CommField
{
    const char *key;
    QString CommSettings::*member;
};

struct ConditionField
{
    const char *key;
    QString Condition::*member;
};

// In record order; the six keys of the communication settings file.
inline constexpr std::array<CommField, 6> kCommFields{{
    {"PTN", &CommSettings::PTN},
    {"DTV", &CommSettings::DTV},
    {"PCK", &CommSettings::PCK},
    {"DBL", &CommSettings::DBL},
    {"SBL", &CommSettings::SBL},
    {"FLO", &CommSettings::FLO},
}};

// In record order; these are also the 41 keys the environment reader accepts.
inline constexpr std::array<ConditionField, 41> kConditionFields{{
    {"SN", &Condition::SN},   {"SD", &Condition::SD},
    {"ST", &Condition::ST},   {"SP1", &Condition::SP1},
    {"SP2", &Condition::SP2}, {"RE", &Condition::RE},
    {"CS", &Condition::CS},   {"AV", &Condition::AV},
    {"CM1", &Condition::CM1}, {"CM2", &Condition::CM2},
    {"WT1", &Condition::WT1}, {"WT2", &Condition::WT2},
    {"WT3", &Condition::WT3}, {"DU1", &Condition::DU1},
    {"DU2", &Condition::DU2}, {"DU3", &Condition::DU3},
    {"DD1", &Condition::DD1}, {"DD2", &Condition::DD2},
    {"DD3", &Condition::DD3}, {"GN1", &Condition::GN1},
    {"GN2", &Condition::GN2}, {"GN3", &Condition::GN3},
    {"GN4", &Condition::GN4}, {"GN5", &Condition::GN5},
    {"GN6", &Condition::GN6}, {"CA", &Condition::CA},
    {"AP", &Condition::AP},   {"LP", &Condition::LP},
    {"LV", &Condition::LV},   {"AI", &Condition::AI},
    {"TH", &Condition::TH},   {"LX", &Condition::LX},
    {"LL", &Condition::LL},   {"LA", &Condition::LA},
    {"SM", &Condition::SM},   {"LB", &Condition::LB},
    {"RDX", &Condition::RDX}, {"CTPERMIT", &Condition::CTPERMIT},
    {"ZN", &Condition::ZN},   {"SPX", &Condition::SPX},
    {"WTX", &Condition::WTX},
}};
