#pragma once
// A path that a machine object runs as a whole. No object of the machine hands one out;
// its client face binds to one as every face binds to its engine object, and its move is
// the object's own.

class Trajection {
public:
    virtual ~Trajection() = default;
    // 1 when the path ran to its end, 0 otherwise.
    virtual int move() = 0;
};
