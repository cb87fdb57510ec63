#pragma once
// Every persistent class of the engine comes into the program through its layer's link
// function (db/schema_links.h), so that the program can read records of any of them even
// where no code names the class.

// Links every layer's classes; the session calls it at start-up, and so does a program or
// test that opens a database without a session.
void linkEngineSchema();
