convertTextMap
// A plain text wafer map: one line per row, one character per die; "." is no die.
function convertTextMap(path, noDie) {
    noDie.value = ".";
    const values = [];
    for (const line of host.readLines(path)) {
        for (const c of line) values.push(c);
    }
    return values;
}
