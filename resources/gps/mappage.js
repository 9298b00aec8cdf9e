// What both map pages share: the parameters the GPS window passes in the page address, loading
// the map service's script, and the notice shown when the map cannot load.
var MapPage = {
    Parameter: function (name) {
        return new URLSearchParams(window.location.search).get(name) || "";
    },

    // Written while the head is parsed, so the service's script (and whatever it writes in turn)
    // has run before the body's script creates the map.
    WriteScript: function (address) {
        if (!address)
            return;
        var attribute = address.replace(/&/g, "&amp;").replace(/"/g, "&quot;")
            .replace(/</g, "&lt;").replace(/>/g, "&gt;");
        document.write('<script src="' + attribute + '"><\/script>');
    },

    // Without a network the service's script or its tiles do not arrive; the window then says
    // so instead of staying blank. The text comes from the window, in the operator's language.
    ShowProblem: function () {
        var box = document.getElementById("problem");
        if (!box) {
            box = document.createElement("div");
            box.id = "problem";
            document.body.appendChild(box);
        }
        box.textContent = MapPage.Parameter("offline");
        box.hidden = false;
    },

    HideProblem: function () {
        var box = document.getElementById("problem");
        if (box)
            box.hidden = true;
    },

    ProblemShown: function () {
        var box = document.getElementById("problem");
        return !!box && !box.hidden;
    }
};
