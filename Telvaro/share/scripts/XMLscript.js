convertXmlMap
// An XML wafer map: <WaferMap noDie="."><Row>..1A</Row>...</WaferMap>, one <Row> per row
// from the top, one character per die.
function convertXmlMap(path, noDie) {
    const root = host.parseXml(path);
    if (root === null || root.name !== "WaferMap") {
        host.log("not a WaferMap file: " + path);
        return [];
    }
    noDie.value = root.attributes.noDie !== undefined ? root.attributes.noDie : ".";
    const values = [];
    for (const row of root.children) {
        if (row.name !== "Row") continue;
        for (const c of row.text.trim()) values.push(c);
    }
    return values;
}
