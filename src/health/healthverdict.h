#pragma once

// The battery's state after one test, by the acceptance and replacement criteria.
enum class HealthVerdict {
    NotAssessed,  // no capacity in per cent: rated capacity or delivered capacity unknown
    Normal,       // "Норма"
    Attention,    // "Требует внимания"
    Replace,      // "Замена"
};
