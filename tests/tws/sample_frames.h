// Frames of the long TWS messages, written out from the protocol notes'
// field tables, shared by the decoder and the client tests.
#pragma once

#include <initializer_list>
#include <string>

#include "fake_tws.h"

namespace quorvane::tws::testing_support {

// Adds the values at the end in the order given, so a frame is built one span of the field table
// at a time.
inline void append(Fields& f, std::initializer_list<std::string> values) { f.insert(f.end(), values); }

// An OPEN_ORDER frame transcribed from the notes' table (section 6.7), order id 42. With
// `groups`, every optional group is present: delta neutral, one combo leg,
// one combo leg price, one smart routing parameter, scale fields, hedge, a
// delta-neutral contract, algo parameters, PEG BENCH and all six condition
// types.
inline Fields open_order_frame(int v, bool groups) {
    // Element 0 is the message id; with groups false and v at least 177, each element's index then
    // equals its field number from the table, which tests rely on when they overwrite one field by
    // index.
    Fields f = {"5"};
    append(f, {"42", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL", "NMS"});  // 1..12
    // With groups the order type becomes PEG BENCH, which brings in the PEG BENCH fields appended
    // after field 101.
    append(f, {"BUY", "100", groups ? "PEG BENCH" : "LMT", "150.25", "", "DAY", "", "DU123456", "O", "0",
               "my-ref", "7", "1234567890123", "1", "0", "0", "", "", "", "", ""});  // 13..33
    // v is the server version: fields enter or leave the layout at versions 177, 183, 184, 185,
    // 189 and 193, so one function serves every version the tests decode.
    if (v < 177) append(f, {""});                                                        // faProfile
    append(f, {"", "20240131 16:00:00", "", "", "", "0", "", "-1", "0", "", "", "", "", "", "", "0", "0", "0",
               "", "3", "0", "0", "", "0", "0", "", "0"});  // 34..60
    // Each optional group is appended right after the field that announces it, which holds a count
    // of 1 or a non-empty value with groups and 0 or empty without; the reader has to use that
    // field to know whether the group follows.
    append(f, {groups ? "LMT" : "", ""});                      // 61, 62
    if (groups) append(f, {"12345", "", "", "", "", "0", "0", ""});  // G1
    append(f, {"0", "0", "", "", "", "", ""});                         // 63..69
    // A count of one combo leg, whose eight fields are G2; without groups the count is 0 and no
    // leg fields follow.
    append(f, {groups ? "1" : "0"});                                   // 70
    if (groups) append(f, {"43645865", "1", "BUY", "SMART", "0", "0", "", "-1"});  // G2
    append(f, {groups ? "1" : "0"});                                               // 71
    if (groups) append(f, {"1.5"});                                                // G3
    append(f, {groups ? "1" : "0"});                                               // 72
    if (groups) append(f, {"NonGuaranteed", "1"});                                 // G4
    append(f, {"", "", groups ? "0.05" : ""});                                     // 73..75
    if (groups) append(f, {"", "", "", "0", "", "", "0"});                         // G5
    append(f, {groups ? "D" : ""});                                                // 76
    if (groups) append(f, {"0.5"});                                                // G6
    append(f, {"0", "", "", "0", groups ? "1" : "0"});                             // 77..81
    if (groups) append(f, {"12345", "0.5", "101.25"});                             // G7
    append(f, {groups ? "Adaptive" : ""});                                         // 82
    // A count of 1 followed by one name and value pair.
    if (groups) append(f, {"1", "adaptivePriority", "Normal"});                    // G8
    append(f, {"0", "0", "Submitted", "", "", "", "", "", "", "", "", "", "1.25", "", "", "USD",
               "caf\\u00e9 warning", "0", "0"});  // 83..101
    if (groups) append(f, {"8314", "0", "0.5", "1.0", "SMART"});  // G10
    if (groups) {
        // Six conditions, one of each type; each starts with its type code and a one-letter field
        // before that type's own values, so the conditions differ in length.
        append(f, {"6"});                                                    // 102
        append(f, {"1", "a", "1", "150.5", "265598", "SMART", "2"});         // price
        append(f, {"3", "o", "1", "20240102 15:00:00"});                     // time
        append(f, {"4", "a", "0", "30"});                                    // margin
        append(f, {"5", "a", "STK", "SMART", "AAPL"});                       // execution
        append(f, {"6", "a", "1", "100000", "265598", "SMART"});             // volume
        append(f, {"7", "o", "0", "5.5", "265598", "SMART"});                // percent change
        // These two flags are sent only when the condition count is non-zero; the else branch
        // sends the count 0 and nothing after it.
        append(f, {"1", "0"});                                               // ignoreRth, cancelOrder
    } else {
        append(f, {"0"});
    }
    // MAXINT and MAXDBL stand for unset numbers; with groups one of them is written as "Infinity"
    // instead, so that spelling is decoded too.
    append(f, {"", "", "", "", "", "", "", "0", "", "", "", "", "0", "0", "0", "0", MAXINT, MAXINT, "0", MAXINT,
               MAXINT, groups ? "Infinity" : MAXDBL, MAXDBL, MAXDBL});  // 103..126
    if (v >= 183) append(f, {""});                                       // customerAccount
    if (v >= 184) append(f, {"0"});                                      // professionalCustomer
    if (v >= 185) append(f, {""});                                       // bondAccruedInterest
    if (v >= 189) append(f, {"0"});                                      // includeOvernight
    if (v >= 193) append(f, {"", MAXINT});                               // extOperator, manualOrderIndicator
    return f;
}

// Builds a contract-data frame, with the security type and an optional ineligibility block chosen
// by the caller.
inline Fields contract_data_frame(int v, const std::string& sec_type = "STK", bool ineligible = false) {
    Fields f = {"10", "1000000005", "AAPL", sec_type, ""};
    if (v >= 182) append(f, {""});  // lastTradeDate
    append(f, {"0", "", "SMART", "USD", "AAPL", "NMS", "NMS", "265598", "0.01", "", "ACTIVETIM,AD,ALERT",
               "SMART,AMEX,NYSE", "1", "0", "APPLE INC \\u00c6", "NASDAQ", "", "Technology", "Computers",
               "Computers", "US/Eastern", "20240102:0400-20240102:2000;20240103:CLOSED;",
               "20240102:0930-20240102:1600", "", "0", "1", "ISIN", "US0378331005", "1", "", "", "26,26", "",
               "COMMON", "0.0001", "0.0001", "100"});
    // The fund fields appear only for FUND contracts and only from version 179, so a STK frame
    // never carries them.
    if (v >= 179 && sec_type == "FUND") {
        append(f, {"Fund", "Family", "Type", "0", "0", "", "0.5", "0", "0", "0", "", "1000", "100", "", "", "",
                   ""});
    }
    if (v >= 186) {
        // From version 186 the frame ends with "0", or, when ineligible, with "1" and two more
        // fields.
        if (ineligible) {
            append(f, {"1", "7", "not eligible"});
        } else {
            append(f, {"0"});
        }
    }
    return f;
}

}  // namespace quorvane::tws::testing_support
