// Stands in for the Baidu map script in tests and benchmarks, so the map page runs without the
// network: the same constructors and methods the page uses, remembering what the page did.
// StandIn.Report() answers with the markers, lines, controls, enabled events and the view.
(function () {
    var overlays = [];
    var controls = [];
    var events = [];
    var views = []; // every centerAndZoom and setViewport, in order
    var opened = []; // information windows opened by a click

    function Point(lng, lat) {
        this.lng = lng;
        this.lat = lat;
    }

    function Map(container) {
        this.container = container;
    }
    Map.prototype.centerAndZoom = function (point, zoom) {
        views.push({lng: point.lng, lat: point.lat, zoom: zoom});
    };
    Map.prototype.setViewport = function (points) {
        views.push({fit: points.map(function (p) { return [p.lng, p.lat]; })});
    };
    Map.prototype.addControl = function (control) { controls.push(control.kind); };
    Map.prototype.addOverlay = function (overlay) { overlays.push(overlay); };
    ["enableDragging", "enableScrollWheelZoom", "enableDoubleClickZoom", "enableKeyboard"]
        .forEach(function (name) {
            Map.prototype[name] = function () { events.push(name); };
        });

    function Control(kind) {
        return function () { this.kind = kind; };
    }

    function Marker(point) {
        this.kind = "marker";
        this.point = point;
        this.listeners = {};
        this.draggable = true;
    }
    Marker.prototype.addEventListener = function (name, f) { this.listeners[name] = f; };
    Marker.prototype.disableDragging = function () { this.draggable = false; };
    Marker.prototype.openInfoWindow = function (info) { opened.push(info.content); };

    function InfoWindow(content) {
        this.content = content;
    }

    function Polyline(points, options) {
        this.kind = "polyline";
        this.points = points;
        this.options = options;
    }

    window.BMap = {
        Map: Map, Point: Point, Marker: Marker, InfoWindow: InfoWindow, Polyline: Polyline,
        NavigationControl: Control("navigation"), MapTypeControl: Control("maptype"),
        ScaleControl: Control("scale"), OverviewMapControl: Control("overview")
    };

    window.StandIn = {
        // Clicks every marker, as the operator would, to open its information window.
        ClickMarkers: function () {
            overlays.forEach(function (o) {
                if (o.kind === "marker" && o.listeners.click)
                    o.listeners.click.call(o);
            });
        },
        Report: function () {
            var markers = [], lines = [];
            overlays.forEach(function (o) {
                if (o.kind === "marker")
                    markers.push({lng: o.point.lng, lat: o.point.lat, draggable: o.draggable,
                                  clickable: !!o.listeners.click});
                else
                    lines.push({points: o.points.map(function (p) { return [p.lng, p.lat]; }),
                                options: o.options});
            });
            return {markers: markers, lines: lines, controls: controls, events: events,
                    views: views, opened: opened, problem: MapPage.ProblemShown()};
        }
    };
})();
